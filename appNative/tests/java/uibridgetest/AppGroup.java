package uibridgetest;

final class AppGroup {
  private AppGroup() {}

  static void run() {}
}
