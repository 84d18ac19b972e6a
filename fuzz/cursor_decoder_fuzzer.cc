// A series of cursor shapes, each parsed from a record of the input, into one cursor decoder and
// its cache: new shapes with compressed images, cache resets and cache references in any order.
// A decoded cursor has an image of exactly its size, and the cache never holds more than the
// largest size a reset may announce.

#include <memory>
#include <string>

#include "base/codec/cursor_decoder.h"
#include "base/desktop/mouse_cursor.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/desktop_input.h"
#include "proto/wire_limits.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  base::CursorDecoder decoder;
  while (!reader.empty()) {
    proto::CursorShape shape;
    if (!shape.ParseFromString(reader.takeRecord()))
      continue;
    const std::shared_ptr<base::MouseCursor> cursor = decoder.decode(shape);
    FUZZ_CHECK(decoder.cachedCursors() <= proto::kMaxCursorCacheSize);
    if (!cursor)
      continue;
    FUZZ_CHECK(cursor->width() >= proto::kMinCursorDimension &&
               cursor->width() <= proto::kMaxCursorDimension);
    FUZZ_CHECK(cursor->height() >= proto::kMinCursorDimension &&
               cursor->height() <= proto::kMaxCursorDimension);
    FUZZ_CHECK(cursor->image().size() ==
               static_cast<size_t>(cursor->width()) * static_cast<size_t>(cursor->height()) * 4);
    FUZZ_CHECK(cursor->dpi().x() >= proto::kMinCursorDpi &&
               cursor->dpi().x() <= proto::kMaxCursorDpi);
    FUZZ_CHECK(cursor->dpi().y() >= proto::kMinCursorDpi &&
               cursor->dpi().y() <= proto::kMaxCursorDpi);
  }
  return 0;
}
