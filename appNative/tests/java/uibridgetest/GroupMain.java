package uibridgetest;

/** Runs one group of the tests in this JVM; exits 1 when a case failed. */
public final class GroupMain {
  private GroupMain() {}

  public static void main(String[] args) throws Exception {
    System.load(System.getProperty("uibridge.library"));
    System.load(System.getProperty("uibridge.probe"));
    switch (args[0]) {
      case "surface" -> SurfaceGroup.run();
      case "window" -> WindowGroup.run();
      case "app" -> AppGroup.run();
      case "noapp" -> NoAppGroup.run();
      case "delegate" -> DelegateGroup.run();
      case "notify" -> NotifyGroup.run();
      case "status" -> StatusGroup.run();
      case "threading" -> ThreadingGroup.run();
      default -> throw new IllegalArgumentException("no group " + args[0]);
    }
    System.out.println(T.failures() == 0 ? "OK" : T.failures() + " FAILED");
    System.out.flush();
    System.exit(T.failures() == 0 ? 0 : 1);
  }
}
