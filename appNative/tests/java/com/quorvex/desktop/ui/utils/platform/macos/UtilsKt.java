package com.quorvex.desktop.ui.utils.platform.macos;

public final class UtilsKt {
  private UtilsKt() {}

  public static native void showDockBadge(int count);
}
