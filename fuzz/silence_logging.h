#ifndef FUZZ_SILENCE_LOGGING_H
#define FUZZ_SILENCE_LOGGING_H

namespace fuzz {

// Keeps the client core and its Protocol Buffers runtime from writing their failure lines: a
// fuzzer provokes millions of them. A FATAL record still stops the process.
void silenceLogging();

}  // namespace fuzz

#endif  // FUZZ_SILENCE_LOGGING_H
