package uibridgetest;

final class NotifyGroup {
  private NotifyGroup() {}

  static void run() {}
}
