#include "updater/commands/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "updater/commands/check_update.h"
#include "updater/commands/clear_update.h"
#include "updater/commands/download_update.h"
#include "updater/commands/install_update.h"
#include "updater/commands/prepare_install_update.h"
#include "updater/commands/program_result.h"
#include "updater/commands/restart_app.h"
#include "updater/util/encoding/base64.h"

namespace com::quorvex::updater::commands {
namespace {

using test_support::RunResult;
using test_support::SpawnOptions;
using test_support::StreamMode;
using util::base64Encode;

const std::string kAppDir =
    "/Users/J\xc3\xb6rg M\xc3\xbcller/\xd0\x9f\xd1\x80\xd0\xbe/Trevalin.app";
const std::string kUpdateDir = "/tmp/update dir";
const std::string kLogDir = "/tmp/logs/updater.log";

struct Parsed {
  std::unique_ptr<Application> app;
  std::optional<int> status;
  std::string out;
  std::string err;

  template <typename T>
  T* command() const {
    return dynamic_cast<T*>(app->selectedCommand());
  }
};

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  parsed.app = std::make_unique<Application>();
  std::ostringstream out;
  std::ostringstream err;
  parsed.status = parsed.app->parse(args, out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(ApplicationTest, CommandTreeInHelpOrder) {
  Application app;
  std::vector<std::string> names;
  for (const auto& command : app.commands()) {
    names.push_back(command->name());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"clear-update", "check-update", "download-update",
                                      "prepare-install-update", "install-update", "restart-app"}));
}

TEST(ApplicationTest, ClearUpdate) {
  const Parsed p = parse({"clear-update", "--appDir", base64Encode(kAppDir)});
  ASSERT_FALSE(p.status) << p.err;
  ASSERT_TRUE(p.command<ClearUpdate>());
  EXPECT_EQ(p.command<ClearUpdate>()->appDir(), kAppDir);
  EXPECT_TRUE(parse({"clear-update", "-a", base64Encode("/a")}).command<ClearUpdate>());
}

TEST(ApplicationTest, CheckUpdateWithEveryOption) {
  const Parsed p = parse({"check-update",
                          "--appDir",
                          base64Encode(kAppDir),
                          "--updateDir",
                          base64Encode(kUpdateDir),
                          "--logDir",
                          base64Encode(kLogDir),
                          "--updateUrl",
                          "https://updates.example/api",
                          "--tryCount",
                          "5",
                          "--sslCertCheck",
                          "false",
                          "--parts-check",
                          "--proxyUrl",
                          "http://192.0.2.10:1081",
                          "--proxyUser",
                          "proxy user",
                          "--proxyPassword",
                          "p:ss"});
  ASSERT_FALSE(p.status) << p.err;
  const CheckUpdate* c = p.command<CheckUpdate>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->appDir(), kAppDir);
  EXPECT_EQ(c->updateDir(), kUpdateDir);
  EXPECT_EQ(c->logDir(), kLogDir);
  EXPECT_EQ(c->updateUrl(), "https://updates.example/api");
  EXPECT_EQ(c->tryCount(), 5);
  EXPECT_FALSE(c->sslCertCheck());
  EXPECT_TRUE(c->partsCheck());
  EXPECT_EQ(c->proxyUrl(), "http://192.0.2.10:1081");
  EXPECT_EQ(c->proxyUser(), "proxy user");
  EXPECT_EQ(c->proxyPassword(), "p:ss");
  EXPECT_EQ(c->os(), native::data::enums::OperatingSystem::MACOS);
}

TEST(ApplicationTest, CheckUpdateDefaultsAndShortNames) {
  const Parsed p = parse({"check-update", "-a", base64Encode(kAppDir), "-i",
                          base64Encode(kUpdateDir), "-u", "http://h", "-c", "true"});
  ASSERT_FALSE(p.status) << p.err;
  const CheckUpdate* c = p.command<CheckUpdate>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->tryCount(), 3);
  EXPECT_EQ(Command::attemptLimit(c->tryCount()), 3);
  EXPECT_TRUE(c->sslCertCheck());
  EXPECT_FALSE(c->partsCheck());
  EXPECT_FALSE(c->logDir());
  EXPECT_FALSE(c->proxyUrl());
  EXPECT_FALSE(c->proxyUser());
  EXPECT_FALSE(c->proxyPassword());
}

TEST(ApplicationTest, VerificationSwitchAndTryCountValues) {
  struct Case {
    std::string ssl;
    bool check;
  };
  for (const Case& c :
       {Case{"true", true}, Case{"TRUE", true}, Case{"yes", true}, Case{"0", true}, Case{"", true},
        Case{"false", false}, Case{"FALSE", false}, Case{"fAlSe", false}}) {
    const Parsed p = parse(
        {"download-update", "-i", base64Encode("/u"), "-u", "http://h", "--sslCertCheck", c.ssl});
    ASSERT_FALSE(p.status) << c.ssl << ": " << p.err;
    EXPECT_EQ(p.command<DownloadUpdate>()->sslCertCheck(), c.check) << c.ssl;
  }
  struct Tries {
    std::string value;
    int32_t tryCount;
    int32_t attempts;
  };
  for (const Tries& t : {Tries{"0", 0, 1}, Tries{"-5", -5, 1}, Tries{"1", 1, 1}, Tries{"+7", 7, 7},
                         Tries{"10", 10, 10}, Tries{"25", 25, 10}, Tries{"010", 10, 10}}) {
    const Parsed p = parse({"download-update", "-i", base64Encode("/u"), "-u", "http://h", "-c",
                            "true", "-t", t.value});
    ASSERT_FALSE(p.status) << t.value << ": " << p.err;
    EXPECT_EQ(p.command<DownloadUpdate>()->tryCount(), t.tryCount) << t.value;
    EXPECT_EQ(Command::attemptLimit(p.command<DownloadUpdate>()->tryCount()), t.attempts);
  }
}

TEST(ApplicationTest, DownloadUpdateWithEveryOption) {
  const Parsed p =
      parse({"download-update", "-i", base64Encode(kUpdateDir), "-u", "http://h/", "-t", "2", "-l",
             base64Encode(kLogDir), "-c", "TRUE", "--proxyUrl", "http://proxy:3128/", "--proxyUser",
             "u", "--proxyPassword", "p", "-d", base64Encode("/service dir")});
  ASSERT_FALSE(p.status) << p.err;
  const DownloadUpdate* d = p.command<DownloadUpdate>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->updateDir(), kUpdateDir);
  EXPECT_EQ(d->updateUrl(), "http://h/");
  EXPECT_EQ(d->tryCount(), 2);
  EXPECT_EQ(d->logDir(), kLogDir);
  EXPECT_TRUE(d->sslCertCheck());
  EXPECT_EQ(d->proxyUrl(), "http://proxy:3128/");
  EXPECT_EQ(d->proxyUser(), "u");
  EXPECT_EQ(d->proxyPassword(), "p");
  EXPECT_EQ(d->serviceUpdateDir(), "/service dir");
  EXPECT_FALSE(parse({"download-update", "-i", base64Encode("/u"), "-u", "h", "-c", "true"})
                   .command<DownloadUpdate>()
                   ->serviceUpdateDir());
}

TEST(ApplicationTest, PrepareInstallUpdateWithArguments) {
  const Parsed p =
      parse({"prepare-install-update", base64Encode("--first"), "-a", base64Encode(kAppDir),
             "--updateDir", base64Encode(kUpdateDir), "-s", base64Encode("two words"), "-r",
             "--logDir", base64Encode(kLogDir), base64Encode("")});
  ASSERT_FALSE(p.status) << p.err;
  const PrepareInstallUpdate* c = p.command<PrepareInstallUpdate>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->appDir(), kAppDir);
  EXPECT_EQ(c->updateDir(), kUpdateDir);
  EXPECT_EQ(c->appArgs(), (std::vector<std::string>{"--first", "two words", ""}));
  EXPECT_TRUE(c->silent());
  EXPECT_TRUE(c->withRuntime());
  EXPECT_EQ(c->logDir(), kLogDir);

  const Parsed bare =
      parse({"prepare-install-update", "-a", base64Encode("/a"), "-i", base64Encode("/missing")});
  ASSERT_FALSE(bare.status) << bare.err;
  EXPECT_TRUE(bare.command<PrepareInstallUpdate>()->appArgs().empty());
  EXPECT_FALSE(bare.command<PrepareInstallUpdate>()->silent());
  EXPECT_FALSE(bare.command<PrepareInstallUpdate>()->withRuntime());
}

TEST(ApplicationTest, InstallUpdateTakesMinusHForTheDownloadFolder) {
  const Parsed p =
      parse({"install-update", "-p", "4242", "-a", base64Encode(kAppDir), "-i",
             base64Encode(kUpdateDir), "-l", base64Encode(kLogDir), "-h", base64Encode("/service"),
             "-s", "-e", "-r", base64Encode("arg 1"), base64Encode("arg 2")});
  ASSERT_FALSE(p.status) << p.err;
  const InstallUpdate* c = p.command<InstallUpdate>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->appPid(), 4242);
  EXPECT_EQ(c->appDir(), kAppDir);
  EXPECT_EQ(c->updateDir(), kUpdateDir);
  EXPECT_EQ(c->logDir(), kLogDir);
  EXPECT_EQ(c->serviceUpdateDir(), "/service");
  EXPECT_TRUE(c->silent());
  EXPECT_TRUE(c->isProcess());
  EXPECT_TRUE(c->withRuntime());
  EXPECT_EQ(c->appArgs(), (std::vector<std::string>{"arg 1", "arg 2"}));

  const Parsed long_names =
      parse({"install-update", "--appPid", "0", "--appDir", base64Encode("/a"), "--updateDir",
             base64Encode("/u"), "--updateDirForDownload", base64Encode("/s"), "--silent",
             "--isProcess", "--withRuntime"});
  ASSERT_FALSE(long_names.status) << long_names.err;
  EXPECT_EQ(long_names.command<InstallUpdate>()->appPid(), 0);
  EXPECT_EQ(long_names.command<InstallUpdate>()->serviceUpdateDir(), "/s");

  const Parsed help = parse({"install-update", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-h,--updateDirForDownload"), std::string::npos) << help.out;
  EXPECT_EQ(parse({"install-update", "-h"}).status, 1) << "-h wants a value here";
}

TEST(ApplicationTest, RestartApp) {
  const Parsed p = parse({"restart-app", "-a", base64Encode(kAppDir), "-p", "77",
                          base64Encode("--restarted"), "--silent"});
  ASSERT_FALSE(p.status) << p.err;
  const RestartApp* c = p.command<RestartApp>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->appDir(), kAppDir);
  EXPECT_EQ(c->appPid(), 77);
  EXPECT_EQ(c->appArgs(), (std::vector<std::string>{"--restarted"}));
  EXPECT_TRUE(c->silent());
}

TEST(ApplicationTest, HelpGoesToStandardOutputWithStatusZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"check-update", "-h"},
                                               {"check-update", "--help"},
                                               {"restart-app", "-h"},
                                               {"clear-update", "--help"}}) {
    const Parsed p = parse(args);
    EXPECT_EQ(p.status, 0) << args.back();
    EXPECT_NE(p.out.find("Usage:"), std::string::npos) << p.out;
    EXPECT_EQ(p.err, "");
  }
  const Parsed root = parse({"--help"});
  EXPECT_NE(root.out.find("Ostrel-Trevalin updater"), std::string::npos);
  const Parsed download = parse({"download-update", "--help"});
  EXPECT_NE(download.out.find("Full proxy address. Example: http://192.0.2.10:1081/"),
            std::string::npos);
  const Parsed check = parse({"check-update", "--help"});
  EXPECT_NE(check.out.find("Full proxy address. Example: http://192.0.2.10:1081\n"),
            std::string::npos);
}

TEST(ApplicationTest, UsageErrorsGiveStatusOne) {
  const std::string a = base64Encode("/a");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"no-such-command"},
      {"check-update", "-a", a, "-i", a, "-u", "http://h"},  // No --sslCertCheck.
      {"check-update", "-a", a, "-i", a, "-u", "http://h", "-c"},
      {"check-update", "-a", a, "-i", a, "-u", "http://h", "--sslCertCheck="},
      {"check-update", "-i", a, "-u", "http://h", "-c", "true"},
      {"check-update", "-a", a, "-i", a, "-u", "http://h", "-c", "true", "-t", "1.5"},
      {"check-update", "-a", a, "-i", a, "-u", "http://h", "-c", "true", "-t", "0x10"},
      {"check-update", "-a", a, "-i", a, "-u", "http://h", "-c", "true", "--unknown"},
      {"check-update", "-a", a, "-i", a, "-u", "http://h", "-c", "true", "positional"},
      {"check-update", "-a", "%%%", "-i", a, "-u", "http://h", "-c", "true"},
      {"check-update", "-a", "L2E", "-i", a, "-u", "http://h", "-c", "true", "-l", "L2E=="},
      {"restart-app", "-a", a},  // No --appPid.
      {"restart-app", "-a", a, "-p", "-1"},
      {"restart-app", "-a", a, "-p=-2147483648"},
      {"restart-app", "-a", a, "-p", "2147483648"},
      {"restart-app", "-a", a, "-p", "abc"},
      {"restart-app", "-a", a, "-p", "1", "not base64!"},
      {"install-update", "-p", "-5", "-a", a, "-i", a},
      {"install-update", "-p", "1", "-a", a},
      {"download-update", "-i", a, "-c", "true"},
      {"clear-update"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Parsed p = parse(args);
    std::string joined;
    for (const std::string& arg : args) {
      joined += arg + " ";
    }
    EXPECT_EQ(p.status, 1) << joined;
    EXPECT_FALSE(p.err.empty()) << joined;
    EXPECT_EQ(p.out, "") << joined;
    EXPECT_EQ(p.app->selectedCommand(), nullptr) << joined;
  }
  EXPECT_NE(parse({"restart-app", "-a", a, "-p", "-1"}).err.find("--appPid"), std::string::npos);
  EXPECT_NE(parse({"clear-update", "-a", "%%%"}).err.find("--appDir"), std::string::npos);
}

TEST(ApplicationTest, SecretsNeverReachTheMessages) {
  const std::string a = base64Encode("/a");
  const Parsed p =
      parse({"check-update", "-a", a, "-i", a, "-u", "https://user:urlsecret@h/x", "-c", "true",
             "--proxyPassword", "hunter2", "hunter2", "http://proxyuser:proxysecret@proxy:3128"});
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err.find("hunter2"), std::string::npos) << p.err;
  EXPECT_EQ(p.err.find("proxysecret"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("***"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("http://***@proxy:3128"), std::string::npos) << p.err;

  const Parsed joined = parse({"check-update", "-a", a, "-i", a, "-u", "h", "-c", "true",
                               "--proxyPassword=s3cr3t", "s3cr3t"});
  EXPECT_EQ(joined.err.find("s3cr3t"), std::string::npos) << joined.err;
}

// A command whose outcome the test chooses.
class ScriptedCommand : public Command {
 public:
  explicit ScriptedCommand(std::function<void()> body)
      : Command("scripted", "Scripted"), body_(std::move(body)) {}
  void declareOptions(CLI::App&) override {}
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

int runScripted(std::function<void()> body, std::string* err = nullptr) {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(std::make_unique<ScriptedCommand>(std::move(body)));
  Application app(std::move(commands));
  std::ostringstream out;
  std::ostringstream errors;
  EXPECT_FALSE(app.parse({"scripted"}, out, errors)) << errors.str();
  const int status = app.runSelected(errors);
  if (err) {
    *err = errors.str();
  }
  return status;
}

TEST(ApplicationTest, OutcomesBecomeExitStatuses) {
  using data::enums::ErrorCode;
  EXPECT_EQ(runScripted([] {}), 0);
  EXPECT_EQ(runScripted([] { throw ProgramResult(ErrorCode::ERROR_DISTRIBUTION_INFO); }), 156);
  EXPECT_EQ(runScripted([] { throw ProgramResult(ErrorCode::ERROR_GET_UPDATE_INFO); }), 154);
  EXPECT_EQ(runScripted([] { throw ProgramResult(ErrorCode::ERROR_NO_UPDATE_CHECK); }), 153);
  EXPECT_EQ(runScripted([] { throw ProgramResult(ErrorCode::ERROR_DOWNLOAD_FILE); }), 148);
  std::string err;
  EXPECT_EQ(runScripted([] { throw std::runtime_error("File not open!"); }, &err), 1);
  EXPECT_NE(err.find("File not open!"), std::string::npos);
}

// The real program, as the desktop application runs it.
RunResult runUpdater(const std::vector<std::string>& args,
                     StreamMode stdoutMode = StreamMode::kPipe,
                     const std::vector<std::string>& env = {}) {
  SpawnOptions options;
  options.argv = {WVN_UPDATER_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.stdoutMode = stdoutMode;
  options.setEnv = env;
  options.unsetEnv = {"_UPDATER_COMPLETE"};
  return test_support::runProgram(options, std::chrono::seconds(60));
}

TEST(UpdaterProgramTest, ExitStatusesAndStreams) {
  const std::string a = base64Encode("/Applications/Trevalin.app");
  const std::string u = base64Encode("/tmp/update");

  RunResult help = runUpdater({"--help"});
  EXPECT_EQ(help.exitCode(), 0);
  EXPECT_EQ(help.out.rfind("Ostrel-Trevalin updater\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  RunResult usage = runUpdater({"check-update", "-a", a, "-i", u, "-u", "http://127.0.0.1:9"});
  EXPECT_EQ(usage.exitCode(), 1);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("--sslCertCheck"), std::string::npos) << usage.err;

  EXPECT_EQ(runUpdater({}).exitCode(), 1);
  EXPECT_EQ(runUpdater({"restart-app", "-a", a}).exitCode(), 1);
  EXPECT_EQ(runUpdater({"restart-app", "-a", a, "-p", "-7"}).exitCode(), 1);

  const RunResult installHelp = runUpdater({"install-update", "--help"});
  EXPECT_EQ(installHelp.exitCode(), 0);
  EXPECT_NE(installHelp.out.find("--updateDirForDownload"), std::string::npos);

  for (const std::vector<std::string>& args : {std::vector<std::string>{"clear-update", "-a", a},
                                               {"prepare-install-update", "-a", a, "-i", u, "-s"},
                                               {"restart-app", "-a", a, "-p", "0", "-s"}}) {
    const RunResult run = runUpdater(args);
    EXPECT_TRUE(run.exited()) << args[0];
    EXPECT_EQ(run.err, "") << args[0];
  }
}

// The empty text names the working directory, which a command would then take for its folder.
TEST(UpdaterProgramTest, AnEmptyFolderIsAUsageErrorAndRemovesNothing) {
  namespace fs = std::filesystem;
  test_support::TempDir scratch;
  test_support::writeFile(scratch.file("document.txt"), "the user's");
  fs::create_directories(scratch.file("docs"));
  test_support::writeFile(scratch.file("docs/update.json"), "{}");
  const auto listing = [&] {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
      entries[entry.path().string()] =
          entry.is_regular_file() ? test_support::readFile(entry.path().string()) : "folder";
    }
    return entries;
  };
  const auto before = listing();

  const std::string bundle = base64Encode(scratch.file("Trevalin.app"));
  const std::string folder = base64Encode(scratch.file("update"));
  using Options = std::vector<std::pair<std::string, std::string>>;
  const std::map<std::string, Options> commands = {
      {"clear-update", {{"--appDir", bundle}}},
      {"check-update",
       {{"--appDir", bundle},
        {"--updateDir", folder},
        {"--logDir", folder},
        {"--updateUrl", "http://127.0.0.1:9"},
        {"--sslCertCheck", "true"}}},
      {"download-update",
       {{"--updateDir", folder},
        {"--logDir", folder},
        {"--serviceUpdateDir", folder},
        {"--updateUrl", "http://127.0.0.1:9"},
        {"--sslCertCheck", "true"}}},
      {"install-update",
       {{"--appPid", "0"},
        {"--appDir", bundle},
        {"--updateDir", folder},
        {"--logDir", folder},
        {"--updateDirForDownload", folder}}},
      {"restart-app", {{"--appDir", bundle}, {"--appPid", "0"}}},
  };
  const auto run = [&](const std::string& command, const Options& options,
                       const std::string& emptied) {
    SpawnOptions spawn;
    spawn.argv = {WVN_UPDATER_BINARY, command};
    for (const auto& [name, value] : options) {
      spawn.argv.push_back(name);
      spawn.argv.push_back(name == emptied ? "" : value);
    }
    spawn.workingDirectory = scratch.path();
    spawn.unsetEnv = {"_UPDATER_COMPLETE"};
    return test_support::runProgram(spawn, std::chrono::seconds(60));
  };
  for (const auto& [command, options] : commands) {
    for (const auto& [name, value] : options) {
      if (value != bundle && value != folder) {
        continue;
      }
      SCOPED_TRACE(command + " " + name);
      const RunResult result = run(command, options, name);
      EXPECT_EQ(result.exitCode(), 1) << result.out << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
      EXPECT_EQ(listing(), before);
    }
  }
  // prepare-install-update reads no folder; empty application arguments are arguments.
  const RunResult prepare =
      run("prepare-install-update", {{"--appDir", ""}, {"--updateDir", ""}}, "");
  EXPECT_EQ(prepare.exitCode(), 0) << prepare.err;
  EXPECT_EQ(prepare.out, "BEGIN | Updater start work\n");
  EXPECT_EQ(listing(), before);
}

TEST(UpdaterProgramTest, AReaderThatHasGoneIsNoReasonToDie) {
  // Without SIGPIPE ignored the first write would kill the program.
  const RunResult run = runUpdater({"--help"}, StreamMode::kClosedPipe);
  EXPECT_FALSE(run.signaled()) << "signal " << run.signal();
  EXPECT_EQ(run.exitCode(), 0);
}

TEST(UpdaterProgramTest, PasswordNeverReachesStandardError) {
  const std::string a = base64Encode("/a");
  const RunResult run = runUpdater({"check-update", "-a", a, "-i", a, "-u", "http://h", "-c",
                                    "true", "--proxyPassword", "-secret", "-secret"});
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
}

TEST(UpdaterProgramTest, CompletionScripts) {
  test_support::TempDir dir;
  const RunResult bash = runUpdater({}, StreamMode::kPipe, {"_UPDATER_COMPLETE=bash"});
  ASSERT_EQ(bash.exitCode(), 0) << bash.err;
  test_support::writeFile(dir.file("completion.bash"), bash.out);

  // Ask the script what bash would offer.
  const auto complete = [&](const std::string& words, int cword) {
    SpawnOptions options;
    options.argv = {"/bin/bash", "-c",
                    "source \"$1\"; COMP_WORDS=(" + words +
                        "); COMP_CWORD=" + std::to_string(cword) +
                        "; _updater_completion; printf '%s\\n' \"${COMPREPLY[@]}\"",
                    "bash", dir.file("completion.bash")};
    const RunResult run = test_support::runProgram(options, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode(), 0) << run.err;
    return run.out;
  };
  EXPECT_EQ(complete("Updater check", 1), "check-update\n");
  EXPECT_EQ(complete("Updater check-update --app", 2), "--appDir\n");
  EXPECT_EQ(complete("Updater install-update --updateDirF", 2), "--updateDirForDownload\n");
  EXPECT_EQ(complete("Updater check-update -a ''", 3), "\n") << "a value: nothing to offer";
  const std::string commands = complete("Updater ''", 1);
  for (const char* name : {"clear-update", "check-update", "download-update",
                           "prepare-install-update", "install-update", "restart-app"}) {
    EXPECT_NE(commands.find(std::string(name) + "\n"), std::string::npos) << name;
  }

  const RunResult zsh = runUpdater({}, StreamMode::kPipe, {"_UPDATER_COMPLETE=zsh_source"});
  EXPECT_EQ(zsh.exitCode(), 0);
  EXPECT_NE(zsh.out.find("bashcompinit"), std::string::npos);
  const RunResult fish =
      runUpdater({"check-update"}, StreamMode::kPipe, {"_UPDATER_COMPLETE=fish"});
  EXPECT_EQ(fish.exitCode(), 0);
  EXPECT_NE(fish.out.find("complete -c updater -n '__fish_seen_subcommand_from check-update' -l "
                          "sslCertCheck -s c -r -d 'Check ssl certificate'"),
            std::string::npos)
      << fish.out;
  EXPECT_EQ(runUpdater({}, StreamMode::kPipe, {"_UPDATER_COMPLETE=tcsh"}).exitCode(), 1);
}

}  // namespace
}  // namespace com::quorvex::updater::commands
