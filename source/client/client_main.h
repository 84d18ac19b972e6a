#ifndef CLIENT_CLIENT_MAIN_H
#define CLIENT_CLIENT_MAIN_H

#include "base/base_export.h"

// The client's one entry: sets up logging, connects to the desktop application's IPC channel
// named by the switch channel_id and serves it on the calling thread until the application
// disconnects or finishes the client. Returns when the client is done or could not start; it
// never ends the process itself.
BASE_EXPORT void clientMain(int argc, char** argv);

#endif  // CLIENT_CLIENT_MAIN_H
