package uibridgetest;

import com.quorvex.desktop.tray.TrayMenuItem;

/** A menu entry that counts the clicks reported to it. */
class CountingItem extends TrayMenuItem {
  int clicks;

  CountingItem(String title) {
    this.title = title;
    this.enabled = true;
  }

  @Override
  public void onNativeMenuClick() {
    clicks++;
  }
}
