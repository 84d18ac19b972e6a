package com.quorvex.desktop.tray.utils.platform.macos;

import com.quorvex.desktop.tray.TrayMenuItem;

public class StatusBarPeer {
  public native long createStatusBar();

  public native void destroyStatusBar(long handle);

  public native void setupIcon(long handle, byte[] png);

  public native void setupStatusBarMenu(long handle, TrayMenuItem[] items);

  public native void setupTooltip(long handle, String text);
}
