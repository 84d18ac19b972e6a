package uibridgetest;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.function.BooleanSupplier;

/** A small test runner: named cases, checks that throw, waits with a deadline. */
final class T {
  private T() {}

  private static int failures;
  private static int captures;

  interface Body {
    void run() throws Exception;
  }

  static void run(String name, Body body) {
    try {
      body.run();
      System.out.println("PASS " + name);
    } catch (Throwable t) {
      failures++;
      Probe.endCapture();
      System.out.println("FAIL " + name + ": " + t);
      t.printStackTrace(System.out);
    }
  }

  static int failures() {
    return failures;
  }

  static void check(boolean condition, String what) {
    if (!condition) throw new AssertionError(what);
  }

  static void eq(Object expected, Object actual, String what) {
    if (!Objects.equals(expected, actual)) {
      throw new AssertionError(what + "\n  expected: " + expected + "\n  actual:   " + actual);
    }
  }

  static void waitFor(BooleanSupplier condition, String what) throws InterruptedException {
    long deadline = System.nanoTime() + 20_000_000_000L;
    while (!condition.getAsBoolean()) {
      if (System.nanoTime() > deadline) throw new AssertionError("timed out waiting for " + what);
      Thread.sleep(2);
    }
  }

  /** Collects garbage until the reference clears; fails after the deadline. */
  static void collectable(WeakReference<?> reference, String what) throws InterruptedException {
    waitFor(
        () -> {
          System.gc();
          return reference.get() == null;
        },
        what + " becomes collectable");
  }

  static Path dir() {
    return Path.of(System.getProperty("uibridge.testdir"));
  }

  /** Standard output of the process, sent into a file while it runs. */
  static final class Capture {
    private final Path file;

    Capture() {
      file = dir().resolve("stdout-" + (++captures) + ".txt");
      System.out.flush();
      check(Probe.captureStdout(file.toString()), "stdout goes into " + file);
    }

    /** The "Native: " lines written so far. */
    List<String> lines() {
      List<String> result = new ArrayList<>();
      try {
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
          if (line.startsWith("Native: ")) result.add(line);
        }
      } catch (IOException e) {
        throw new AssertionError(e);
      }
      return result;
    }

    List<String> waitForLines(int count) throws InterruptedException {
      waitFor(() -> lines().size() >= count, count + " Native lines");
      return lines();
    }

    /** Ends the capture after the main loop and the notification thread have caught up. */
    List<String> stop() {
      Probe.drain();
      Probe.waitNotificationThread();
      Probe.endCapture();
      return lines();
    }
  }
}
