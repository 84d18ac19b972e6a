package uibridgetest;

import static uibridgetest.Apps.STATUS;

import com.quorvex.desktop.tray.TrayMenuItem;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;

/** The menu-bar status item: handles, picture, tool tip, menu and menu clicks. */
final class StatusGroup {
  private StatusGroup() {}

  static final class Throwing extends CountingItem {
    Throwing(String title) {
      super(title);
    }

    @Override
    public void onNativeMenuClick() {
      super.onNativeMenuClick();
      throw new IllegalStateException("menu click failed on purpose");
    }
  }

  static byte[] png(int size) throws Exception {
    BufferedImage image = new BufferedImage(size, size, BufferedImage.TYPE_INT_ARGB);
    image.setRGB(1, 1, 0xff3366ff);
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ImageIO.write(image, "png", out);
    return out.toByteArray();
  }

  static CountingItem item(String title, String hotKey) {
    CountingItem item = new CountingItem(title);
    item.hotKey = hotKey;
    return item;
  }

  /** The dump of one status item, as the probe lists them. */
  static String statusItem(int index) {
    String[] items = Probe.statusItems().split("==\n", -1);
    return index < items.length - 1 ? items[index] : null;
  }

  static String entry(String title, String key, String mask, String rest) {
    return "["
        + title
        + "] action=onNSMenuAction: key="
        + key
        + " mask="
        + mask
        + " "
        + rest
        + "\n";
  }

  static final String PLAIN = "enabled=1 state=0 target=set image=none";

  static TrayMenuItem[] chain(int depth) {
    TrayMenuItem top = item("level1", null);
    TrayMenuItem current = top;
    for (int i = 2; i <= depth; i++) {
      TrayMenuItem child = item("level" + i, null);
      current.children = new TrayMenuItem[] {child};
      current = child;
    }
    return new TrayMenuItem[] {top};
  }

  static List<WeakReference<TrayMenuItem>> installWeakly(long handle, int count) {
    List<WeakReference<TrayMenuItem>> refs = new ArrayList<>();
    TrayMenuItem[] items = new TrayMenuItem[count];
    for (int i = 0; i < count; i++) {
      items[i] = item("old" + i, null);
      refs.add(new WeakReference<>(items[i]));
    }
    items[0].separator = true;
    items[1].children = new TrayMenuItem[] {item("oldchild", null)};
    refs.add(new WeakReference<>(items[1].children[0]));
    STATUS.setupStatusBarMenu(handle, items);
    return refs;
  }

  static void run() throws Exception {
    long first = STATUS.createStatusBar();
    long second = STATUS.createStatusBar();

    T.run(
        "two status items with distinct handles",
        () -> {
          T.check(first != 0 && second != 0 && first != second, "handles " + first + " " + second);
          T.eq(2, Probe.statusItemCount(), "two items in the menu bar");
          T.eq("length=-1 image=none tooltip=[] menu=none\n", statusItem(0), "a new item");
        });

    T.run(
        "the picture is drawn at 18 x 18 points as a template; bad bytes change nothing",
        () -> {
          STATUS.setupIcon(first, png(64));
          String shown = "length=-1 image=18x18 template 64x64px@18x18 tooltip=[] menu=none\n";
          T.eq(shown, statusItem(0), "the picture");
          STATUS.setupIcon(first, new byte[] {1, 2, 3});
          STATUS.setupIcon(first, new byte[0]);
          STATUS.setupIcon(first, null);
          byte[] truncated = png(64);
          STATUS.setupIcon(first, java.util.Arrays.copyOf(truncated, truncated.length / 2));
          T.eq(shown, statusItem(0), "unchanged");
        });

    T.run(
        "the tool tip arrives unchanged by the UTF-16 route",
        () -> {
          STATUS.setupTooltip(second, Apps.MIXED);
          T.check(statusItem(1).contains("tooltip=[" + Apps.MIXED + "]"), statusItem(1));
          STATUS.setupTooltip(second, null);
          T.check(statusItem(1).contains("tooltip=[]"), "a null text is empty");
        });

    T.run(
        "menu entries: hot keys, separators, flags, icons and submenus",
        () -> {
          List<TrayMenuItem> items = new ArrayList<>();
          for (String code : new String[] {"alt1", "alt2", "alt3", "alt4"}) {
            items.add(item(code, code));
          }
          for (String code : new String[] {"ALT2", "", "alt5", " alt1", null}) {
            items.add(item("none" + code, code));
          }
          TrayMenuItem separator = item("ignored", "alt1");
          separator.separator = true;
          separator.icon = png(16);
          separator.children = new TrayMenuItem[] {item("hidden", null)};
          items.add(separator);
          TrayMenuItem dimmed = item("dimmed", null);
          dimmed.enabled = false;
          dimmed.selected = true;
          items.add(dimmed);
          TrayMenuItem coloured = item("coloured", null);
          coloured.icon = png(32);
          items.add(coloured);
          TrayMenuItem template = item("template", null);
          template.icon = png(32);
          template.useMacTemplate = true;
          items.add(template);
          TrayMenuItem broken = item("broken", null);
          broken.icon = new byte[] {9};
          items.add(broken);
          TrayMenuItem parent = item(null, null);
          parent.children = new TrayMenuItem[] {item("child", "alt3"), null};
          items.add(null);
          items.add(parent);
          STATUS.setupStatusBarMenu(first, items.toArray(new TrayMenuItem[0]));
          String expected =
              entry("alt1", "1", "0x80000", PLAIN)
                  + entry("alt2", "2", "0x80000", PLAIN)
                  + entry("alt3", "3", "0x80000", PLAIN)
                  + entry("alt4", "4", "0x80000", PLAIN)
                  + entry("noneALT2", "", "0x100000", PLAIN)
                  + entry("none", "", "0x100000", PLAIN)
                  + entry("nonealt5", "", "0x100000", PLAIN)
                  + entry("none alt1", "", "0x100000", PLAIN)
                  + entry("nonenull", "", "0x100000", PLAIN)
                  + "  ---\n"
                  + entry("dimmed", "", "0x100000", "enabled=0 state=1 target=set image=none")
                  + entry("coloured", "", "0x100000",
                      "enabled=1 state=0 target=set image=18x18 32x32px@18x18")
                  + entry("template", "", "0x100000",
                      "enabled=1 state=0 target=set image=18x18 template 32x32px@18x18")
                  + entry("broken", "", "0x100000", PLAIN)
                  + entry("", "", "0x100000", PLAIN + " autoenables=0").replace("\n", "")
                  + "\n    "
                  + entry("child", "3", "0x80000", PLAIN);
          String dump = statusItem(0);
          T.eq(
              "length=-1 image=18x18 template 64x64px@18x18 tooltip=[] menu autoenables=0\n"
                  + expected.replace("\n[", "\n  [").replaceFirst("^\\[", "  ["),
              dump,
              "the menu");
        });

    T.run(
        "choosing an entry calls its own TrayMenuItem; a throwing one is reported per click",
        () -> {
          CountingItem parent = item("parent", null);
          CountingItem child = item("child", null);
          Throwing throwing = new Throwing("throws");
          parent.children = new TrayMenuItem[] {item("sibling", null), child};
          STATUS.setupStatusBarMenu(second, new TrayMenuItem[] {parent, throwing});
          Probe.drain();
          T.check(Probe.chooseStatusEntry(1, new int[] {0, 1}), "chosen");
          T.eq(1, child.clicks, "the submenu entry");
          T.eq(0, parent.clicks, "not its parent");
          T.Capture capture = new T.Capture();
          T.check(Probe.chooseStatusEntry(1, new int[] {1}), "chosen");
          T.check(Probe.chooseStatusEntry(1, new int[] {1}), "chosen");
          T.eq(
              List.of(
                  "Native: Error when call method onNativeMenuClick",
                  "Native: Error when call method onNativeMenuClick"),
              capture.stop(),
              "one line per click");
          T.eq(2, throwing.clicks, "both clicks reached Java");
          T.check(Probe.chooseStatusEntry(1, new int[] {0, 1}), "chosen");
          T.eq(2, child.clicks, "the next click works normally");
        });

    T.run(
        "replacing the menu releases every old entry; an empty array empties it",
        () -> {
          List<WeakReference<TrayMenuItem>> old = installWeakly(first, 3);
          Probe.drain();
          STATUS.setupStatusBarMenu(first, new TrayMenuItem[0]);
          T.check(statusItem(0).endsWith("menu autoenables=0\n"), "an empty menu");
          for (WeakReference<TrayMenuItem> ref : old) T.collectable(ref, "an old entry");
          STATUS.setupStatusBarMenu(first, null);
          T.check(statusItem(0).endsWith("menu autoenables=0\n"), "a null array is empty too");
        });

    T.run(
        "trees past the caps, or that contain themselves, post nothing",
        () -> {
          STATUS.setupStatusBarMenu(first, chain(64));
          String deep = statusItem(0);
          T.check(deep.contains("[level64]"), "64 levels are read");
          TrayMenuItem loop = item("loop", null);
          loop.children = new TrayMenuItem[] {loop};
          T.Capture capture = new T.Capture();
          STATUS.setupStatusBarMenu(first, new TrayMenuItem[] {loop});
          STATUS.setupStatusBarMenu(first, chain(65));
          TrayMenuItem[] many = new TrayMenuItem[4097];
          for (int i = 0; i < many.length; i++) many[i] = item("e" + i, null);
          STATUS.setupStatusBarMenu(first, many);
          T.eq(List.of(), capture.stop(), "lines");
          T.eq(deep, statusItem(0), "the menu stayed");
          STATUS.setupStatusBarMenu(first, java.util.Arrays.copyOf(many, 4096));
          T.check(statusItem(0).contains("[e4095]"), "4096 entries are read");
        });

    T.run(
        "a destroyed handle changes nothing, and 0 or foreign handles neither",
        () -> {
          List<WeakReference<TrayMenuItem>> old = installWeakly(second, 2);
          STATUS.destroyStatusBar(second);
          T.eq(1, Probe.statusItemCount(), "the item left the menu bar");
          for (WeakReference<TrayMenuItem> ref : old) T.collectable(ref, "an entry of the item");
          String before = Probe.statusItems();
          List<WeakReference<TrayMenuItem>> stale = new ArrayList<>();
          for (long handle : new long[] {second, 0, 12345, -1, first + 1000}) {
            STATUS.setupIcon(handle, png(8));
            STATUS.setupTooltip(handle, "stale");
            stale.addAll(installWeakly(handle, 2));
            STATUS.destroyStatusBar(handle);
          }
          T.eq(before, Probe.statusItems(), "nothing changed");
          for (WeakReference<TrayMenuItem> ref : stale) T.collectable(ref, "a refused entry");
          long third = STATUS.createStatusBar();
          T.check(third != second && third != first, "a handle is never reused");
          STATUS.destroyStatusBar(third);
          STATUS.destroyStatusBar(first);
          T.eq(0, Probe.statusItemCount(), "all gone");
        });
  }
}
