package com.quorvex.desktop.base.ui.utils;

public final class ScreenUtilsKt {
  private ScreenUtilsKt() {}

  public static native double getMacOsVisibleFrameHeight(double width, double height);
}
