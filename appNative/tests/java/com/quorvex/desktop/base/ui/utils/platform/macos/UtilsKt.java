package com.quorvex.desktop.base.ui.utils.platform.macos;

public final class UtilsKt {
  private UtilsKt() {}

  public static native void setUpWindow(long window);

  public static native void setUpWindowRemoteViewer(long window);

  public static native void enabledZoomButton(long window, boolean enabled);
}
