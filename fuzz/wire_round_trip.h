#ifndef FUZZ_WIRE_ROUND_TRIP_H
#define FUZZ_WIRE_ROUND_TRIP_H

#include <string>

#include <google/protobuf/message_lite.h>

#include "fuzz/fuzz_support.h"

namespace fuzz {

// A parsed message, serialised and parsed again, must serialise to the same bytes: nothing that
// was read (unknown fields included) may be lost or changed on the way through the client.
template <typename Message>
void checkRoundTrip(const Message& message) {
  const std::string bytes = message.SerializeAsString();
  Message again;
  FUZZ_CHECK(again.ParseFromString(bytes));
  FUZZ_CHECK(again.SerializeAsString() == bytes);
}

}  // namespace fuzz

#endif  // FUZZ_WIRE_ROUND_TRIP_H
