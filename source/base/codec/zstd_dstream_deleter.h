/*
 * Lets a unique_ptr own a zstd decompression stream and release it with ZSTD_freeDStream() instead
 * of delete.
 */
#ifndef BASE_CODEC_ZSTD_DSTREAM_DELETER_H
#define BASE_CODEC_ZSTD_DSTREAM_DELETER_H

#include <zstd.h>

#include <memory>

namespace base {

struct ZstdDStreamDeleter {
  void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

using ScopedZstdDStream = std::unique_ptr<ZSTD_DStream, ZstdDStreamDeleter>;

}  // namespace base

#endif  // BASE_CODEC_ZSTD_DSTREAM_DELETER_H
