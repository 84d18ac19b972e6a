package com.quorvex.desktop.notification.utils.platform.macos;

public class NotificationPeer {
  public native void askPermission(Object target);

  public native void showNotification(
      String messageID,
      String chatID,
      String title,
      String subtitle,
      String body,
      String chatType,
      boolean withSound);

  public native void removeChatNotifications(String chatID);

  public native void removeAllNotifications();
}
