package uibridgetest;

final class DelegateGroup {
  private DelegateGroup() {}

  static void run() {}
}
