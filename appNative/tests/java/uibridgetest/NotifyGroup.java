package uibridgetest;

import static uibridgetest.Apps.NOTIFICATIONS;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;

/** User notifications: permission, posting, withdrawal and clicks. */
final class NotifyGroup {
  private NotifyGroup() {}

  static class Target {
    final List<String> clicks = new ArrayList<>();
    volatile String thread;

    public void onNativeNotificationClick(String messageID, String chatID, String chatType) {
      clicks.add(messageID + "/" + chatID + "/" + chatType);
      thread = Thread.currentThread().getName();
    }
  }

  static final class Throwing extends Target {
    boolean fail = true;

    @Override
    public void onNativeNotificationClick(String messageID, String chatID, String chatType) {
      super.onNativeNotificationClick(messageID, chatID, chatType);
      if (fail) throw new IllegalStateException("click failed on purpose");
    }
  }

  private static void show(String id, String chat, String title, String sub, String body) {
    NOTIFICATIONS.showNotification(id, chat, title, sub, body, "group", true);
  }

  private static void reset() {
    NOTIFICATIONS.removeAllNotifications();
    Probe.drain();
  }

  private static WeakReference<Target> askTwice(Target second) {
    Target first = new Target();
    NOTIFICATIONS.askPermission(first);
    NOTIFICATIONS.askPermission(second);
    return new WeakReference<>(first);
  }

  static void run() {
    T.run(
        "the permission request and its three outcomes",
        () -> {
          T.Capture capture = new T.Capture();
          NOTIFICATIONS.askPermission(new Target());
          Probe.drain();
          Probe.scriptAuthorization(false, null);
          NOTIFICATIONS.askPermission(new Target());
          Probe.drain();
          Probe.scriptAuthorization(false, "denied %s%n%x by policy");
          NOTIFICATIONS.askPermission(new Target());
          List<String> lines = capture.stop();
          T.eq(
              List.of(
                  "Native: Notification permission granted",
                  "Native: Error while request notification permission denied %s%n%x by policy"),
              lines,
              "a refusal without error prints nothing; the description is data");
          T.eq("0x47\n0x47\n0x47\n", Probe.authorizationRequests(), "options");
          T.check(Probe.notificationDelegateInstalled(), "delegate installed");
          Probe.scriptAuthorization(true, null);
        });

    T.run(
        "a notification carries its ids, texts and sound",
        () -> {
          reset();
          NOTIFICATIONS.showNotification("m1", "chat1", Apps.MIXED, "Sub", "Body", "group", true);
          NOTIFICATIONS.showNotification("m2", "", "T", "", "B", "", false);
          NOTIFICATIONS.showNotification("m3", null, "T", null, "B", null, false);
          Probe.drain();
          T.eq(
              "m1|" + Apps.MIXED + "|Sub|Body|default|chat1|now|chatID=chat1;chatType=group;messageID=m1\n"
                  + "m2|T||B|none||now|chatID=;chatType=;messageID=m2\n"
                  + "m3|T||B|none||now|chatID=;chatType=;messageID=m3\n",
              Probe.delivered(),
              "delivered");
        });

    T.run(
        "a blank message id, title or body posts nothing and prints nothing",
        () -> {
          reset();
          String[][] blanks = {
            {"", "t", "b"}, {" ", "t", "b"}, {"m", "\t", "b"}, {"m", "t", " \n "},
            {null, "t", "b"}, {"m", null, "b"}, {"m", "t", null}, {"m", "t", "\u3000\u00a0"},
          };
          T.Capture capture = new T.Capture();
          for (String[] blank : blanks) show(blank[0], "c", blank[1], "s", blank[2]);
          T.eq(List.of(), capture.stop(), "lines");
          T.eq("", Probe.delivered(), "nothing delivered");
        });

    T.run(
        "the same message id replaces the notification",
        () -> {
          reset();
          show("same", "c", "T", "", "first");
          show("same", "c", "T", "", "second");
          Probe.drain();
          T.eq("same|T||second|default|c|now|chatID=c;chatType=group;messageID=same\n",
              Probe.delivered(), "only the later one");
        });

    T.run(
        "an add error is printed as data",
        () -> {
          reset();
          Probe.scriptAddError("quota %s%d exceeded");
          T.Capture capture = new T.Capture();
          show("e1", "c", "T", "", "B");
          List<String> lines = capture.stop();
          Probe.scriptAddError(null);
          T.eq(List.of("Native: Error while add notification quota %s%d exceeded"), lines, "line");
          T.eq("", Probe.delivered(), "nothing delivered");
        });

    T.run(
        "removal by chat id is exact and skips entries without text ids",
        () -> {
          reset();
          show("a1", "chat", "T", "", "B");
          show("b1", "Chat", "T", "", "B");
          show("a2", "chat", "T", "", "B");
          show("e1", "", "T", "", "B");
          Probe.drain();
          Probe.injectNotification("x1", "x1", "chat", "g", 1);
          Probe.injectNotification("x2", null, "chat", "g", 0);
          Probe.injectNotification("x3", "x3", "chat", "g", 2);
          Probe.injectNotification("x4", "x4", null, "g", 0);
          Probe.drain();
          String before = Probe.removalCalls();
          NOTIFICATIONS.removeChatNotifications("nobody");
          NOTIFICATIONS.removeChatNotifications("CHAT");
          Probe.drain();
          Probe.waitNotificationThread();
          T.eq(before, Probe.removalCalls(), "no removal call without matches");
          NOTIFICATIONS.removeChatNotifications("chat");
          NOTIFICATIONS.removeChatNotifications("");
          Probe.drain();
          Probe.waitNotificationThread();
          T.eq(before + "remove:a1,a2\nremove:e1\n", Probe.removalCalls(), "removals");
          String left = Probe.delivered();
          T.check(left.startsWith("b1|") && !left.contains("a1|") && !left.contains("e1|"), left);
          NOTIFICATIONS.removeAllNotifications();
          Probe.drain();
          T.check(Probe.removalCalls().endsWith("removeAll\n"), "remove all");
          T.eq("", Probe.delivered(), "nothing left");
        });

    T.run(
        "a click reports the ids to the newest target and completes once",
        () -> {
          reset();
          Target second = new Target();
          WeakReference<Target> first = askTwice(second);
          Probe.drain();
          show("m1", "chat1", "T", "", "B");
          Probe.drain();
          Probe.injectNotification("bare", "bare", "chat2", null, 0);
          Probe.injectNotification("odd", "odd", "chat3", "t", 4);
          T.eq(1, Probe.clickNotification("m1"), "completions");
          T.eq(1, Probe.clickNotification("bare"), "completions");
          T.eq(1, Probe.clickNotification("odd"), "completions");
          T.eq(List.of("m1/chat1/group", "bare/chat2/", "odd/chat3/"), second.clicks, "clicks");
          T.check(!Probe.isMainThread() && second.thread != null, "on the centre's thread");
          T.collectable(first, "the first target");
          T.eq(7L, Probe.willPresent("m1"), "presentation options");
        });

    T.run(
        "failing clicks print their line, complete once and leave the next click working",
        () -> {
          reset();
          Probe.injectNotification("n1", "n1", "c", "t", 0);
          Throwing throwing = new Throwing();
          NOTIFICATIONS.askPermission(throwing);
          Probe.drain();
          Probe.waitNotificationThread();
          T.Capture capture = new T.Capture();
          T.eq(1, Probe.clickNotification("n1"), "completions");
          throwing.fail = false;
          T.eq(1, Probe.clickNotification("n1"), "completions");
          NOTIFICATIONS.askPermission(new Object());
          Probe.drain();
          T.eq(1, Probe.clickNotification("n1"), "completions");
          NOTIFICATIONS.askPermission(null);
          Probe.drain();
          T.eq(1, Probe.clickNotification("n1"), "completions");
          List<String> lines = capture.stop();
          T.eq(
              List.of(
                  "Native: Error when call method onNativeNotificationClick",
                  "Native: Notification permission granted",
                  "Native: Error when trying get method onNativeNotificationClick",
                  "Native: Notification permission granted",
                  "Native: Could not get global object ref because object pointer is null"),
              lines,
              "lines");
          T.eq(List.of("n1/c/t", "n1/c/t"), throwing.clicks, "both clicks reached Java");
        });
  }
}
