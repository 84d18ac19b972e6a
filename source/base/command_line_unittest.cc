/*
 * Checks parsing, lookup, printing, appending, moving and the process-wide instance of the command
 * line through its public methods. Several cases compare the switch map with the printed text,
 * since the two can differ after a repeated or removed switch. One fixture changes ICU's default
 * locale and restores it afterwards. The process-wide case needs an empty slot at its start and
 * clears it again at its end.
 */
#include "base/command_line.h"

#include <unicode/uloc.h>

#include <gtest/gtest.h>

#include "base/strings/string_util_icu.h"

namespace base {
namespace {

using Args = std::vector<std::u16string>;
using Switches = std::vector<std::pair<std::u16string, std::u16string>>;

// CommandLine offers no way to list its switches, so the test asks for given names. The result
// follows the order of names, and a switch whose name is not among them goes unnoticed.
Switches switchesOf(const CommandLine& command_line, const Args& names) {
  Switches result;
  for (const std::u16string& name : names) {
    if (command_line.hasSwitch(name))
      result.emplace_back(name, command_line.switchValue(name));
  }
  return result;
}

TEST(CommandLineTest, ParsingTable) {
  struct Case {
    Args argv;
    Switches switches;    // expected, looked up by name
    Args args;            // expected args()
    std::u16string line;  // expected commandLineStringInternal
  };
  // In the row with "a" and "--x=1=2" the switch moves in front of "a" when printed, and only the
  // first "=" splits it. "--=v" has an empty name, and "---x" loses two dashes to the prefix and
  // is named "-x".
  const Case cases[] = {
      {{u"prog", u"--Channel_ID=abc"}, {{u"channel_id", u"abc"}}, {}, u"prog --channel_id=abc"},
      {{u"prog", u"  -v\t"}, {{u"v", u""}}, {}, u"prog -v"},
      {{u"prog", u"/tmp/x"}, {{u"tmp/x", u""}}, {}, u"prog /tmp/x"},
      {{u"prog", u"-", u"--", u"/"}, {}, {u"-", u"/"}, u"prog - -- /"},
      {{u"prog", u"a", u"--x=1=2"}, {{u"x", u"1=2"}}, {u"a"}, u"prog --x=1=2 a"},
      {{u"prog", u"--", u"--y"}, {}, {u"--y"}, u"prog -- --y"},
      {{u"prog", u"--", u"--"}, {}, {u"--"}, u"prog -- --"},
      {{u"prog", u"--a=1", u"--A=2"}, {{u"a", u"2"}}, {}, u"prog --a=1 --a=2"},
      {{u"prog", u"--e="}, {{u"e", u""}}, {}, u"prog --e"},
      {{u"prog", u"--=v"}, {{u"", u"v"}}, {}, u"prog --=v"},
      {{u"prog", u"---x"}, {{u"-x", u""}}, {}, u"prog ---x"},
      {{u"prog", u"plain", u" spaced  "}, {}, {u"plain", u"spaced"}, u"prog plain spaced"},
      {{u"  /usr/bin/prog  "}, {}, {}, u"/usr/bin/prog"},
      {{}, {}, {}, u""},
  };
  // The empty name is looked up for the "--=v" row. "--" is in no expected list, which shows that
  // a terminator is not stored as a switch.
  const Args names = {u"channel_id", u"v", u"tmp/x", u"x", u"y", u"a", u"e", u"", u"-x", u"--"};
  for (const Case& c : cases) {
    const CommandLine command_line(c.argv);
    const std::string label = utf8FromUtf16(c.line);
    EXPECT_EQ(c.switches, switchesOf(command_line, names)) << label;
    EXPECT_EQ(c.args, command_line.args()) << label;
    EXPECT_EQ(c.line, command_line.commandLineStringInternal(false)) << label;
  }
}

TEST(CommandLineTest, QueriesAreExact) {
  const CommandLine command_line(Args{u"prog", u"--channel_id=7"});
  EXPECT_TRUE(command_line.hasSwitch(u"channel_id"));
  EXPECT_FALSE(command_line.hasSwitch(u"CHANNEL_ID"));
  EXPECT_FALSE(command_line.hasSwitch(u"--channel_id"));
  EXPECT_EQ(u"", command_line.switchValue(u"missing"));
  // Comparing addresses shows that missing switches share one string.
  EXPECT_EQ(&command_line.switchValue(u"missing"), &command_line.switchValue(u"other"));
  EXPECT_EQ(std::filesystem::path("7"), command_line.switchValuePath(u"channel_id"));
  EXPECT_EQ(std::filesystem::path(), command_line.switchValuePath(u"missing"));
}

TEST(CommandLineTest, Utf8Argv) {
  // C3 A9 is the UTF-8 form of "é". A lone C3 at the end starts a two-byte sequence that never
  // finishes, so that text is invalid.
  const char* const argv[] = {"/opt/wvn_client", "--channel_id=caf\xC3\xA9", "bad\xC3", "x"};
  const CommandLine command_line(4, argv);
  EXPECT_EQ(std::filesystem::path("/opt/wvn_client"), command_line.program());
  EXPECT_EQ(u"caf\u00E9", command_line.switchValue(u"channel_id"));
  // Invalid UTF-8 becomes an empty argument.
  EXPECT_EQ((Args{u"", u"x"}), command_line.args());

  const char16_t* const argv16[] = {u"p", u"--K=v"};
  EXPECT_EQ(u"v", CommandLine(2, argv16).switchValue(u"k"));
}

// ICU's default locale follows the user's settings; put it back after the test.
class CommandLineLocaleTest : public testing::Test {
 protected:
  // The name is copied into a string, so the saved value does not depend on ICU's storage once the
  // default changes.
  void SetUp() override { saved_ = uloc_getDefault(); }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved_.c_str(), &status);
  }
  std::string saved_;
};

TEST_F(CommandLineLocaleTest, SwitchNamesDoNotDependOnTheUsersLocale) {
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Without this check the test could pass with no Turkish lower-casing in effect and prove
  // nothing.
  ASSERT_EQ(u"\u0131", toLower(u"I"));  // the Turkish rules are in force

  // Both names contain "I", the letter whose lower case differs in Turkish.
  const CommandLine command_line(Args{u"prog", u"--CHANNEL_ID=ID", u"-DIR"});
  EXPECT_TRUE(command_line.hasSwitch(u"channel_id"));
  EXPECT_EQ(u"ID", command_line.switchValue(u"channel_id"));  // values are not lower-cased
  EXPECT_TRUE(command_line.hasSwitch(u"dir"));
  EXPECT_EQ(u"prog --channel_id=ID -dir", command_line.commandLineStringInternal(false));
}

TEST(CommandLineTest, AppendSwitchPlacesSwitchesBeforeArguments) {
  CommandLine command_line(std::filesystem::path(" /bin/prog "));
  EXPECT_EQ(std::filesystem::path("/bin/prog"), command_line.program());
  EXPECT_TRUE(command_line.isEmpty());

  command_line.appendArg(u"first");
  EXPECT_FALSE(command_line.isEmpty());
  // The switches are appended after "first" yet must print before it, in the order they were
  // added.
  command_line.appendSwitch(u"Verbose");
  command_line.appendSwitch(u"-Level", u"3");
  command_line.appendSwitch(u"/Root", u"x");
  command_line.appendSwitchPath(u"out", std::filesystem::path("/tmp/o"));
  command_line.appendArgPath(std::filesystem::path("/tmp/in"));
  // appendArg does not parse, so "--late" stays a positional argument; args drops the first "--"
  // and keeps the rest.
  command_line.appendArg(u"--");
  command_line.appendArg(u"--late");

  EXPECT_EQ(u"/bin/prog --verbose -level=3 /root=x --out=/tmp/o first /tmp/in -- --late",
            command_line.commandLineStringInternal(false));
  // Passing true here gives the same text, as the flag is ignored.
  EXPECT_EQ(u"--verbose -level=3 /root=x --out=/tmp/o first /tmp/in -- --late",
            command_line.argumentsStringInternal(true));
  EXPECT_EQ((Args{u"first", u"/tmp/in", u"--late"}), command_line.args());
  EXPECT_EQ(u"3", command_line.switchValue(u"level"));
  EXPECT_TRUE(command_line.hasSwitch(u"root"));
  EXPECT_EQ(u"/tmp/o", command_line.switchValue(u"out"));
}

TEST(CommandLineTest, RemoveSwitchKeepsThePrintedForm) {
  CommandLine command_line(Args{u"prog", u"--a=1", u"--b"});
  command_line.removeSwitch(u"a");
  // Removing an unknown name is a no-op.
  command_line.removeSwitch(u"nothing");
  EXPECT_FALSE(command_line.hasSwitch(u"a"));
  EXPECT_TRUE(command_line.hasSwitch(u"b"));
  EXPECT_EQ(u"prog --a=1 --b", command_line.commandLineStringInternal(false));
}

TEST(CommandLineTest, InitFromArgvStartsOver) {
  CommandLine command_line(Args{u"prog", u"--a", u"x"});
  // Reuses a filled object: the switch "a" and the argument "x" must both vanish.
  command_line.initFromArgv(Args{u"other", u"--b=2"});
  EXPECT_FALSE(command_line.hasSwitch(u"a"));
  EXPECT_EQ(u"2", command_line.switchValue(u"b"));
  EXPECT_TRUE(command_line.args().empty());
  EXPECT_EQ(u"other --b=2", command_line.commandLineStringInternal(false));

  const CommandLine no_program(CommandLine::NO_PROGRAM);
  EXPECT_TRUE(no_program.isEmpty());
  EXPECT_EQ(std::filesystem::path(), no_program.program());
}

TEST(CommandLineTest, MovingTakesEverything) {
  CommandLine source(Args{u"prog", u"--a=1", u"x"});
  CommandLine moved(std::move(source));
  EXPECT_EQ(u"prog --a=1 x", moved.commandLineStringInternal(false));
  EXPECT_EQ((Args{u"x"}), moved.args());
  CommandLine assigned(CommandLine::NO_PROGRAM);
  assigned = std::move(moved);
  EXPECT_EQ(u"1", assigned.switchValue(u"a"));
  // What is left behind is an empty, usable line.
  EXPECT_TRUE(moved.isEmpty());  // NOLINT(bugprone-use-after-move)
  moved.appendSwitch(u"z");
  // The moved-from program is empty, so the blank that joins program and arguments comes first.
  EXPECT_EQ(u" --z", moved.commandLineStringInternal(false));
}

TEST(CommandLineTest, ProcessWideInstance) {
  ASSERT_FALSE(CommandLine::isInitializedForCurrentProcess());
  EXPECT_EQ(nullptr, CommandLine::forCurrentProcess());
  const char* const first[] = {"prog", "--channel_id=1"};
  const char* const second[] = {"prog", "--channel_id=2"};
  EXPECT_TRUE(CommandLine::init(2, first));
  // The second call leaves the first instance in place, so the value below is 1 and not 2.
  EXPECT_FALSE(CommandLine::init(2, second));
  ASSERT_TRUE(CommandLine::isInitializedForCurrentProcess());
  EXPECT_EQ(u"1", CommandLine::forCurrentProcess()->switchValue(u"channel_id"));
  CommandLine::reset();
  EXPECT_FALSE(CommandLine::isInitializedForCurrentProcess());
  EXPECT_EQ(nullptr, CommandLine::forCurrentProcess());
}

}  // namespace
}  // namespace base
