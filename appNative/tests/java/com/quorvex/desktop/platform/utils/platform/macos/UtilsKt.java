package com.quorvex.desktop.platform.utils.platform.macos;

public final class UtilsKt {
  private UtilsKt() {}

  public static native void activateFocus();

  public static native void setWindowAppearance(long window, boolean dark);

  public static native void setupAppMenu(
      String appTitle, String hide, String hideOthers, String showAll, String quit);
}
