package uibridgetest;

final class NoAppGroup {
  private NoAppGroup() {}

  static void run() {}
}
