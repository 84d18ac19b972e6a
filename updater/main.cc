#include <signal.h>

#include "updater/commands/application.h"

int main(int argc, char** argv) {
  // The application that reads our standard output may quit while an install runs; the install
  // must still finish and log to its file. Programs we start get the default back.
  ::signal(SIGPIPE, SIG_IGN);
  com::quorvex::updater::commands::Application application;
  return application.main(argc, argv);
}
