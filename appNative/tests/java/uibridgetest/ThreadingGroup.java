package uibridgetest;

final class ThreadingGroup {
  private ThreadingGroup() {}

  static void run() {}
}
