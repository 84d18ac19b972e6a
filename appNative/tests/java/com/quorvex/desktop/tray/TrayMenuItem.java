package com.quorvex.desktop.tray;

/** One entry of the status item's menu; the native side reads its fields by name. */
public class TrayMenuItem {
  public String title;
  public boolean useMacTemplate;
  public byte[] icon;
  public boolean enabled;
  public boolean separator;
  public boolean selected;
  public String hotKey;
  public TrayMenuItem[] children;

  public void onNativeMenuClick() {}
}
