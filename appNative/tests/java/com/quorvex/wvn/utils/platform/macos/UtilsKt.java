package com.quorvex.wvn.utils.platform.macos;

public final class UtilsKt {
  private UtilsKt() {}

  public static native void setMenuBarVisible(boolean visible);
}
