#ifndef BASE_CODEC_CURSOR_DECODER_H
#define BASE_CODEC_CURSOR_DECODER_H

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include "base/codec/zstd_dstream_deleter.h"
#include "base/memory/byte_array.h"
#include "proto/desktop_input.h"

namespace base {

class MouseCursor;

// Decodes the host's cursor shapes and keeps the client's half of the cursor cache that the host
// drives: new shapes are appended, the oldest is evicted first, and a cached shape is named by
// its position.
class CursorDecoder {
 public:
  CursorDecoder();
  ~CursorDecoder();

  CursorDecoder(const CursorDecoder&) = delete;
  CursorDecoder& operator=(const CursorDecoder&) = delete;

  // The cursor that |shape| names, or null.
  std::shared_ptr<MouseCursor> decode(const proto::CursorShape& shape);

  // The image of a new shape; empty on failure. A short stream leaves the rest of the image zero.
  ByteArray decompressCursor(const proto::CursorShape& shape) const;

  size_t cachedCursors() const { return cache_.size(); }

 private:
  std::deque<std::shared_ptr<MouseCursor>> cache_;
  std::optional<size_t> cache_size_;
  ScopedZstdDStream stream_;
};

}  // namespace base

#endif  // BASE_CODEC_CURSOR_DECODER_H
