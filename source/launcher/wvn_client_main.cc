#include "client/client_main.h"

// The client program: all of the client lives in the shared library; the process ends with
// status 0 whatever clientMain met.
int main(int argc, char** argv) {
  clientMain(argc, argv);
  return 0;
}
