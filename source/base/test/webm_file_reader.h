/*
 * Loads a WebM file into plain structs that a test can compare. readWebmFile() feeds the file to
 * libwebm's parser, which calls the collector's methods as it meets elements, and these fill the
 * caller's WebmFileContent. The callbacks depend on each other's results: a block's time is
 * computed from the timecode scale stored by OnInfo() and the timecode stored by OnClusterBegin(),
 * and OnFrame() appends to the block that the last begin callback pushed.
 */
#ifndef BASE_TEST_WEBM_FILE_READER_H
#define BASE_TEST_WEBM_FILE_READER_H

#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace base::test {

// What libwebm's parser finds in a WebM file: the segment information, the tracks and every
// block with its frame, in file order.
struct WebmFileContent {
  struct Track {
    uint64_t number = 0;
    uint64_t type = 0;  // 1 video, 2 audio.
    std::string codec_id;
    uint64_t pixel_width = 0;
    uint64_t pixel_height = 0;
    double sampling_frequency = 0;
    uint64_t channels = 0;
  };
  struct Block {
    // The number from the file, to be matched with Track::number; it is not an index into
    // |tracks|.
    uint64_t track = 0;
    // Nanoseconds: (cluster timecode + block timecode) × timecode scale.
    int64_t time = 0;
    // Taken from a SimpleBlock's flag; blocks that arrive through OnBlockBegin() have false here.
    bool is_key = false;
    std::vector<uint8_t> data;
  };

  // The parser read the whole file without an error.
  bool complete = false;
  std::string writing_app;
  uint64_t timecode_scale = 0;
  std::vector<Track> tracks;
  std::vector<Block> blocks;

  // Returns copies, frame data included, in file order; a track number without blocks gives an
  // empty vector.
  std::vector<Block> blocksOf(uint64_t track) const {
    std::vector<Block> result;
    for (const Block& block : blocks) {
      if (block.track == track)
        result.push_back(block);
    }
    return result;
  }
};

class WebmContentCollector : public webm::Callback {
 public:
  // |content| is not owned and must outlive the collector.
  explicit WebmContentCollector(WebmFileContent* content) : content_(content) {}

  webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
    content_->writing_app = info.writing_app.value();
    content_->timecode_scale = info.timecode_scale.value();
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override {
    WebmFileContent::Track track;
    track.number = entry.track_number.value();
    track.type = static_cast<uint64_t>(entry.track_type.value());
    track.codec_id = entry.codec_id.value();
    // Fields of a kind the track does not have keep their zeros.
    if (entry.video.is_present()) {
      track.pixel_width = entry.video.value().pixel_width.value();
      track.pixel_height = entry.video.value().pixel_height.value();
    }
    if (entry.audio.is_present()) {
      track.sampling_frequency = entry.audio.value().sampling_frequency.value();
      track.channels = entry.audio.value().channels.value();
    }
    content_->tracks.push_back(track);
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnClusterBegin(const webm::ElementMetadata&,
                              const webm::Cluster& cluster,
                              webm::Action* action) override {
    // Kept until the next cluster begins, since the timecodes of the blocks in between are
    // relative to it.
    cluster_timecode_ = cluster.timecode.value();
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&,
                                  const webm::SimpleBlock& block,
                                  webm::Action* action) override {
    startBlock(block, block.is_key_frame);
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnBlockBegin(const webm::ElementMetadata&,
                            const webm::Block& block,
                            webm::Action* action) override {
    // A plain Block has no key-frame flag of its own, so false says nothing about its frame.
    startBlock(block, false);
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnFrame(const webm::FrameMetadata&,
                       webm::Reader* reader,
                       uint64_t* bytes_remaining) override {
    // Needs a block pushed by startBlock(). Several frames in one block end up back to back in the
    // same vector.
    std::vector<uint8_t>& data = content_->blocks.back().data;
    while (*bytes_remaining > 0) {
      const size_t offset = data.size();
      // Grows by all that is still expected, then trims to what arrived. With 1000 bytes remaining
      // and a read of 600, |data| ends at 600 bytes, 400 remain, and the next pass writes from
      // offset 600.
      data.resize(offset + static_cast<size_t>(*bytes_remaining));
      uint64_t read = 0;
      const webm::Status status =
          reader->Read(static_cast<size_t>(*bytes_remaining), data.data() + offset, &read);
      data.resize(offset + static_cast<size_t>(read));
      *bytes_remaining -= read;
      // A successful read of zero bytes would repeat forever, so it is reported as the end of the
      // file.
      if (!status.ok() || read == 0)
        return status.ok() ? webm::Status(webm::Status::kEndOfFile) : status;
    }
    return webm::Status(webm::Status::kOkCompleted);
  }

 private:
  void startBlock(const webm::Block& block, bool is_key) {
    WebmFileContent::Block result;
    result.track = block.track_number;
    // Signed arithmetic, because a block may lie before its cluster's timecode: cluster 5000,
    // block -20 and scale 1000000 give 4980000000 ns.
    result.time = (static_cast<int64_t>(cluster_timecode_) + block.timecode) *
                  static_cast<int64_t>(content_->timecode_scale);
    result.is_key = is_key;
    content_->blocks.push_back(std::move(result));
  }

  WebmFileContent* content_;
  uint64_t cluster_timecode_ = 0;
};

// A file that can't be opened gives empty content with |complete| false. After a parse error
// |complete| is false too, but what was collected up to then is kept.
inline WebmFileContent readWebmFile(const std::filesystem::path& path) {
  WebmFileContent content;
  FILE* file = ::fopen(path.c_str(), "rb");
  if (!file)
    return content;
  webm::FileReader reader(file);  // Closes the file.
  WebmContentCollector collector(&content);
  webm::WebmParser parser;
  content.complete = parser.Feed(&collector, &reader).completed_ok();
  return content;
}

}  // namespace base::test

#endif  // BASE_TEST_WEBM_FILE_READER_H
