package uibridgetest;

import com.quorvex.desktop.notification.utils.platform.macos.NotificationPeer;
import com.quorvex.desktop.tray.utils.platform.macos.StatusBarPeer;
import com.quorvex.desktop.ui.services.navigation.RootNavigationService;

/** The application's objects on which the instance natives are called. */
final class Apps {
  private Apps() {}

  static final RootNavigationService NAVIGATION = new RootNavigationService();
  static final NotificationPeer NOTIFICATIONS = new NotificationPeer();
  static final StatusBarPeer STATUS = new StatusBarPeer();

  static final String MIXED = "\u00dcber \u4e2d\u6587 \ud83d\ude00 a\u0000b";
}
