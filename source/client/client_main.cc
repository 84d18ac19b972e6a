/*
 * Runs the client from setup to teardown on the calling thread. A message loop is created first,
 * its task runner goes to a session manager, and the loop runs only if the channel_id switch is
 * present and the manager's start() succeeds. In the other cases, and after a std::exception from
 * the try block, control drops to the same teardown at the end.
 */
#include "client/client_main.h"

#include <exception>
#include <memory>

#include "base/build_config.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "client/client_session_manager.h"

namespace {

constexpr char16_t kChannelIdSwitch[] = u"channel_id";

}  // namespace

void clientMain(int argc, char** argv) {
  base::LoggingSettings settings;
  const bool logging = base::initLogging(settings);

  // Declared outside the try block so the teardown below can destroy both in a fixed order, even
  // after an exception.
  std::unique_ptr<base::MessageLoop> loop;
  std::shared_ptr<client::ClientSessionManager> session_manager;
  try {
    // A second call in the same process keeps the command line of the first.
    if (!base::CommandLine::isInitializedForCurrentProcess())
      base::CommandLine::init(argc, argv);
    const base::CommandLine& command_line = *base::CommandLine::forCurrentProcess();

    LOG(LS_INFO) << "Version: " << config::projectVersion();
    LOG(LS_INFO) << "Git branch: " << config::gitCurrentBranch();
    LOG(LS_INFO) << "Git commit: " << config::gitCommitHash();
    LOG(LS_INFO) << "Command line: " << command_line.commandLineStringInternal(false);

    loop = std::make_unique<base::MessageLoop>(base::MessageLoop::TYPE_ASIO);
    session_manager = std::make_shared<client::ClientSessionManager>(loop->taskRunner());

    if (command_line.hasSwitch(kChannelIdSwitch)) {
      if (session_manager->start(command_line.switchValue(kChannelIdSwitch)))
        loop->run();
    } else {
      LOG(LS_ERROR) << "Parameter channel_id is not specified";
    }
  } catch (const std::exception& exception) {
    LOG(LS_ERROR) << "Exception in main: " << exception.what();
  }

  // The manager goes before the loop whose task runner it was given. Its destructor still logs, so
  // logging is shut down last.
  session_manager.reset();
  loop.reset();
  if (logging)
    base::shutdownLogging();
}
