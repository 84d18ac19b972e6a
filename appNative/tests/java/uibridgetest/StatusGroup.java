package uibridgetest;

final class StatusGroup {
  private StatusGroup() {}

  static void run() {}
}
