// Writes the seed corpora of the media and file targets into the folder given as the argument
// (fuzz/corpus), one sub-folder per target: a few valid inputs each, in the layouts that the
// targets read (fuzz/record_reader.h).

#include <opus.h>
#include <zstd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/test/vp9_test_packets.h"
#include "base/test/vpx_test_encoder.h"
#include "common/desktop_extensions.h"
#include "fuzz/corpus_writer.h"
#include "fuzz/record_reader.h"
#include "proto/clipboard_event.h"
#include "proto/desktop_extensions.h"
#include "proto/desktop_input.h"
#include "proto/desktop_stream.h"
#include "proto/file_descriptors.h"
#include "proto/file_transfer.h"
#include "proto/text_clipboard.h"

namespace {

// The only state that the generators share: main sets it before the first of them runs, and
// write() reads it for every seed.
std::filesystem::path g_root;

void write(const std::string& target, const std::string& name, const std::string& bytes) {
  fuzz::writeSeed(g_root, target, name, bytes);
}

// Keeps the low eight bits only, so callers add a bias first where a negative value has to
// survive.
std::string byte(int value) {
  return std::string(1, static_cast<char>(value));
}

// Copies the value as it lies in memory, so the seed's byte order is that of the machine that runs
// the generator.
std::string u16(uint16_t value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string compress(const std::string& raw) {
  // The buffer starts at zstd's worst-case size, so that the compression cannot run out of room,
  // and is then cut to the length that ZSTD_compress returns.
  std::string data(ZSTD_compressBound(raw.size()), '\0');
  data.resize(ZSTD_compress(data.data(), data.size(), raw.data(), raw.size(), 3));
  return data;
}

// ---- video_decoder: encoding, first frame size, then packets (see video_decoder_fuzzer.cc).

struct Box {
  int x, y, width, height;
};

// A small value as the target reads it (-8 .. 119).
std::string small(int value) {
  // The bias of 8 moves the range to 0 .. 127: a width of 24 is written as 32, and -8 as 0.
  return byte(value + 8);
}

std::string pixelFormat(int bits,
                        int red_max,
                        int green_max,
                        int blue_max,
                        int red_shift,
                        int green_shift,
                        int blue_shift) {
  // Ten bytes in a fixed order: the depth, three 16-bit maxima, then three shifts of one byte
  // each. The maxima need two bytes because a 10-bit channel reaches 1023.
  return byte(bits) + u16(static_cast<uint16_t>(red_max)) + u16(static_cast<uint16_t>(green_max)) +
         u16(static_cast<uint16_t>(blue_max)) + byte(red_shift) + byte(green_shift) +
         byte(blue_shift);
}

// A packet's flags, format and rectangles; its data follows.
std::string videoPacketStart(int flags,
                             bool with_format,
                             int width,
                             int height,
                             const std::string& format,
                             const std::vector<Box>& boxes) {
  // A format raises the two lowest flag bits, and only then do the size and the format follow.
  // Without it the width, height and format arguments are ignored, which is why callers pass zeros
  // and an empty string.
  std::string packet = byte(flags | (with_format ? 3 : 0));
  if (with_format)
    packet += small(width) + small(height) + format;
  // The count precedes the boxes, four bytes each, so the reader knows where the packet's data
  // begins.
  packet += byte(static_cast<int>(boxes.size()));
  for (const Box& box : boxes)
    packet += small(box.x) + small(box.y) + small(box.width) + small(box.height);
  return packet;
}

std::string videoPacket(bool with_format,
                        int width,
                        int height,
                        const std::string& format,
                        const std::vector<Box>& boxes,
                        const std::string& data) {
  // No flag beyond those of the format is set, and the data is a single record.
  return videoPacketStart(0, with_format, width, height, format, boxes) + fuzz::record(data);
}

// A VP9 packet that the target joins from |frames| (1 .. 8) under a superframe index.
std::string superframePacket(const std::vector<Box>& boxes,
                             const std::vector<std::string>& frames) {
  // Flag 8 marks the layout with several frames: instead of one data record, a count and then one
  // record per frame follow.
  std::string packet = videoPacketStart(8, false, 0, 0, "", boxes);
  // The count is stored less one, so 1 .. 8 frames become 0 .. 7. An empty list would wrap to 255,
  // so callers must pass at least one frame.
  packet += byte(static_cast<int>(frames.size()) - 1);
  for (const std::string& frame : frames)
    packet += fuzz::record(frame);
  return packet;
}

std::string rowsOf(const std::vector<Box>& boxes, int bytes_per_pixel) {
  // Pixels of the boxes in list order, row after row without padding. Each byte depends on its
  // position, so a misplaced row or box changes the picture. The boxes {2, 3, 5, 4} and {10, 0, 6,
  // 16} hold 20 + 96 = 116 pixels, or 232 bytes at two bytes per pixel.
  std::string raw;
  for (const Box& box : boxes) {
    for (int y = box.y; y < box.y + box.height; ++y) {
      for (int x = box.x; x < box.x + box.width; ++x) {
        for (int i = 0; i < bytes_per_pixel; ++i)
          raw += static_cast<char>(x * 7 + y * 13 + i * 3);
      }
    }
  }
  return raw;
}

void videoDecoder() {
  const std::string rgb565 = pixelFormat(16, 31, 63, 31, 11, 5, 0);
  const std::string argb = pixelFormat(32, 255, 255, 255, 16, 8, 0);
  const std::string rgb332 = pixelFormat(8, 7, 7, 3, 5, 2, 0);
  const std::vector<Box> whole = {{0, 0, 24, 16}};
  // The boxes do not overlap, and the second runs the full height of the 24 by 16 frame.
  const std::vector<Box> two = {{2, 3, 5, 4}, {10, 0, 6, 16}};

  // The three leading bytes are the encoding, 0 for zstd, and a first frame size written one below
  // the real one: 23 and 15 for 24 by 16. Only the first packet carries the format; the second
  // relies on it and updates two boxes.
  write("video_decoder", "zstd_rgb565",
        byte(0) + byte(23) + byte(15) +
            videoPacket(true, 24, 16, rgb565, whole, compress(rowsOf(whole, 2))) +
            videoPacket(false, 0, 0, "", two, compress(rowsOf(two, 2))));
  write("video_decoder", "zstd_argb",
        byte(0) + byte(23) + byte(15) +
            videoPacket(true, 24, 16, argb, two, compress(rowsOf(two, 4))));
  // Two boxes are announced but only the first one's pixels are sent: 20 bytes where 116 are
  // needed at one byte per pixel.
  write("video_decoder", "zstd_rgb332_short_data",
        byte(0) + byte(23) + byte(15) +
            videoPacket(true, 24, 16, rgb332, two, compress(rowsOf({two[0]}, 1))));

  for (const bool vp9 : {false, true}) {
    base::test::VpxTestEncoder encoder(vp9, 32, 24);
    // A codec that cannot be set up costs only its own seed; the loop goes on to the next one and
    // the other seeds are still written.
    if (!encoder.ok()) {
      std::fprintf(stderr, "No %s encoder\n", vp9 ? "VP9" : "VP8");
      continue;
    }
    const std::vector<std::string> stream =
        encoder.encodeStream(3, base::test::TestPicture::kDesktop);
    std::string input = byte(vp9 ? 2 : 1) + byte(31) + byte(23);
    // The first packet alone carries the format and covers the whole 32 by 24 picture; the later
    // ones name only the two smaller boxes, although each holds a complete encoded frame.
    for (size_t i = 0; i < stream.size(); ++i) {
      input += videoPacket(i == 0, 32, 24, argb, i == 0 ? std::vector<Box>{{0, 0, 32, 24}} : two,
                           stream[i]);
    }
    write("video_decoder", vp9 ? "vp9_stream" : "vp8_stream", input);
  }

  // VP9 superframes: two frames at a time, then a key frame with an inter frame that names a
  // size of its own (half the picture's, then sixteen times) and the stream's next frame.
  const base::test::Vp9ResizingStream resizing = base::test::vp9ResizingStream(32, 24, 5);
  // The seeds below index frames 0 to 4, so any other count ends this generator here. The seeds
  // already written stay, and main goes on with the next target.
  if (resizing.frames.size() != 5) {
    std::fprintf(stderr, "No VP9 resizing stream\n");
    return;
  }
  const std::vector<Box> picture = {{0, 0, 32, 24}};
  // Works on a copy, because the unchanged half-size frame also goes into the growing seed below.
  std::string hostile = resizing.resized;
  base::test::setVp9ExplicitInterFrameSize(&hostile, 512, 384);
  write("video_decoder", "vp9_superframes",
        byte(2) + byte(31) + byte(23) +
            superframePacket(picture, {resizing.frames[0], resizing.frames[1]}) +
            superframePacket(two, {resizing.frames[2], resizing.frames[3]}) +
            superframePacket(two, {resizing.frames[4]}));
  // The third and fourth packets hold the same two frames. The third has them as separate records
  // for the target to join, while the fourth has them simply run together in one record, without
  // flag 8.
  write("video_decoder", "vp9_superframe_growing",
        byte(2) + byte(31) + byte(23) +
            superframePacket(picture, {resizing.frames[0], resizing.frames[1]}) +
            superframePacket(picture, {resizing.frames[2], resizing.resized}) +
            superframePacket(picture, {resizing.frames[0], hostile}) +
            videoPacket(false, 0, 0, "", picture, resizing.frames[0] + hostile) +
            superframePacket(two, {resizing.frames[1]}));
}

// ---- pixel_translator: choice, source format [, target format], block.

void pixelTranslator() {
  // The explicit length of 11 is needed because the data holds a zero byte: a plain C string would
  // end after the ninth byte and lose the last two.
  const std::string block = byte(17 + 8) + byte(3 + 8) + byte(2) + byte(4) +
                            std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\xff\x00\x10", 11);
  write("pixel_translator", "rgb565_argb", byte(0) + pixelFormat(16, 31, 63, 31, 11, 5, 0) + block);
  write("pixel_translator", "rgb332_argb", byte(0) + pixelFormat(8, 7, 7, 3, 5, 2, 0) + block);
  write("pixel_translator", "argb_argb",
        byte(0) + pixelFormat(32, 255, 255, 255, 16, 8, 0) + block);
  // Three 10-bit channels at shifts 20, 10 and 0 fill 30 of the 32 bits, so the maxima do not fit
  // in a byte.
  write("pixel_translator", "10bit_argb",
        byte(0) + pixelFormat(32, 1023, 1023, 1023, 20, 10, 0) + block);
  // A leading 1 means that a target format follows the source format. The seeds above begin with 0
  // and go straight from the source format to the block.
  write("pixel_translator", "argb_rgb565",
        byte(1) + pixelFormat(32, 255, 255, 255, 16, 8, 0) + pixelFormat(16, 31, 63, 31, 11, 5, 0) +
            block);
}

// ---- region: mode, the second operand's rectangles, then operations.

std::string smallRect(int x, int y, int width, int height) {
  // Positions are biased by 16 and sizes by 4, so that negative values fit in a byte: -5 as a
  // position is written as 11, and -2 as a width becomes 2.
  return byte(x + 16) + byte(y + 16) + byte(width + 4) + byte(height + 4);
}

void region() {
  // A count, then the rectangles. The first two overlap, both covering 5 .. 10 on each axis, while
  // the third lies apart from them.
  const std::string other =
      byte(3) + smallRect(0, 0, 10, 10) + smallRect(5, 5, 10, 10) + smallRect(30, 2, 4, 20);
  // After the mode byte and the second operand comes a run of operation codes. Here codes 0, 1 and
  // 2 are each followed by a rectangle and code 7 by two numbers biased by 4 (3 and -2), while the
  // others stand alone. A byte too many or too few would shift the meaning of everything after it.
  write("region", "operations",
        byte(0) + other + byte(0) + smallRect(2, 2, 20, 8) + byte(3) + byte(1) +
            smallRect(4, 4, 3, 3) + byte(7) + byte(4 + 3) + byte(4 - 2) + byte(4) + byte(5) +
            byte(2) + smallRect(-5, -5, 18, 18) + byte(6) + byte(9));
  // Rectangles with a zero or negative size, as the second operand and as the operand of the first
  // operation, followed by one ordinary 1 by 1 rectangle.
  write("region", "empty_rects",
        byte(0) + byte(2) + smallRect(3, 3, 0, 5) + smallRect(8, 8, -2, 4) + byte(0) +
            smallRect(1, 1, -1, -1) + byte(8) + smallRect(0, 0, 1, 1));
  // Mode 1 writes each coordinate as a raw 32-bit integer in the machine's byte order instead of a
  // biased byte. That allows values beyond 16 bits, such as -100000 and 65540, which smallRect()
  // cannot express.
  std::string wide = byte(1) + byte(1);
  for (const int32_t value : {-100000, 70000, 65535, 65540})
    wide.append(reinterpret_cast<const char*>(&value), 4);
  wide += byte(0);
  for (const int32_t value : {-5, -5, 40000, 10})
    wide.append(reinterpret_cast<const char*>(&value), 4);
  wide += byte(7);
  for (const int32_t value : {60000, -60000})
    wide.append(reinterpret_cast<const char*>(&value), 4);
  wide += byte(3);
  write("region", "wide_coordinates", wide);
}

// ---- cursor_decoder: one CursorShape per record.

std::string cursorShape(uint32_t flags, int width, int height, bool with_image) {
  proto::CursorShape shape;
  shape.set_flags(flags);
  shape.set_width(width);
  shape.set_height(height);
  shape.set_hotspot_x(1);
  shape.set_hotspot_y(2);
  shape.set_dpi_x(96);
  shape.set_dpi_y(96);
  if (with_image) {
    // Four bytes per pixel, so 8 by 8 gives 256 bytes. The cast makes the multiplication run in
    // size_t rather than int.
    std::string image(static_cast<size_t>(width) * height * 4, '\0');
    // Every seventh byte, starting with the first, is 0xFF and the others are the low byte of
    // their index, so the image is not uniform.
    for (size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<char>(i % 7 == 0 ? 0xFF : i);
    shape.set_data(compress(image));
  }
  return fuzz::record(shape.SerializeAsString());
}

void cursorDecoder() {
  // The order matters: a reset comes first, then two more images of other sizes, and only then the
  // two cache messages, which carry no image and a size of zero.
  write("cursor_decoder", "reset_new_cached",
        cursorShape(proto::CursorShape::RESET_CACHE | 2, 8, 8, true) + cursorShape(0, 16, 4, true) +
            cursorShape(0, 3, 5, true) + cursorShape(proto::CursorShape::CACHE | 0, 0, 0, false) +
            cursorShape(proto::CursorShape::CACHE | 2, 0, 0, false));
  // The same kinds of message the other way round, so a cache reference arrives before any reset
  // or image has been seen.
  write("cursor_decoder", "cache_before_reset",
        cursorShape(proto::CursorShape::CACHE | 1, 0, 0, false) +
            cursorShape(proto::CursorShape::RESET_CACHE | 30, 32, 32, true));
  // A stream shorter than the image: the rest stays zero.
  proto::CursorShape short_shape;
  // The image needs 32 * 32 * 4 = 4096 bytes, and the stream expands to 1000.
  short_shape.set_flags(proto::CursorShape::RESET_CACHE | 5);
  short_shape.set_width(32);
  short_shape.set_height(32);
  short_shape.set_data(compress(std::string(1000, '\x40')));
  write("cursor_decoder", "short_stream", fuzz::record(short_shape.SerializeAsString()));
  // The largest dimensions, whose image would be sized by them alone.
  proto::CursorShape largest = short_shape;
  // 16383 * 16383 * 4 is 1,073,610,756 bytes, close to 1 GiB, set against a single data byte that
  // is no zstd stream. The flags are those of the copied shape.
  largest.set_width(16383);
  largest.set_height(16383);
  largest.set_data(std::string(1, '\0'));
  write("cursor_decoder", "largest_dimensions", fuzz::record(largest.SerializeAsString()));
}

// ---- audio_decoder: one AudioPacket per record.

std::string audioPacket(int channels, int frames, int frame_ms) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
  proto::AudioPacket packet;
  packet.set_encoding(proto::AUDIO_ENCODING_OPUS);
  packet.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
  packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
  packet.set_channels(static_cast<proto::AudioPacket::Channels>(channels));
  // Without an encoder the record still holds a packet with all its header fields, but no data.
  if (!encoder)
    return fuzz::record(packet.SerializeAsString());
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
  // 48 samples per millisecond at 48 kHz: 20 ms is 960 samples per channel, 60 ms is 2880. Callers
  // must keep to frame lengths that Opus supports, such as 5, 10, 20 and 60 ms.
  const int samples = 48 * frame_ms;
  std::vector<opus_int16> pcm(static_cast<size_t>(samples) * channels);
  for (int frame = 0; frame < frames; ++frame) {
    for (int i = 0; i < samples; ++i) {
      // The phase counts samples from the start of the packet, so the 440 Hz tone runs on across
      // frame borders without a jump. Each channel gets the same value, interleaved.
      const double value = std::sin((frame * samples + i) * 2 * 3.14159265 * 440 / 48000);
      for (int c = 0; c < channels; ++c)
        pcm[static_cast<size_t>(i) * channels + c] = static_cast<opus_int16>(value * 8000);
    }
    // Ample room: at 24000 bits per second a 20 ms frame averages 60 bytes. Each encoded frame
    // becomes a data entry of its own, and a failed one, with a negative length, is left out.
    unsigned char out[1500];
    const opus_int32 length = opus_encode(encoder, pcm.data(), samples, out, sizeof(out));
    if (length > 0)
      packet.add_data(std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length)));
  }
  opus_encoder_destroy(encoder);
  return fuzz::record(packet.SerializeAsString());
}

void audioDecoder() {
  write("audio_decoder", "stereo", audioPacket(2, 3, 20));
  // The channel count and the frame length both change between the two records, so the decoder
  // meets a new layout in mid-stream.
  write("audio_decoder", "stereo_then_mono", audioPacket(2, 2, 10) + audioPacket(1, 2, 20));
  write("audio_decoder", "mono_long_frames", audioPacket(1, 1, 60) + audioPacket(1, 2, 5));
}

// ---- file_depacketizer: overwrite, original present, then one FilePacket per record.

std::string filePacket(uint32_t flags, uint64_t file_size, const std::string& data) {
  proto::FilePacket packet;
  packet.set_flags(flags);
  // Only a first packet announces a size; for later ones the argument is ignored, and callers pass
  // 0.
  if (flags & proto::FilePacket::FIRST_PACKET)
    packet.set_file_size(file_size);
  packet.set_data(data);
  return fuzz::record(packet.SerializeAsString());
}

void fileDepacketizer() {
  const uint32_t first = proto::FilePacket::FIRST_PACKET;
  const uint32_t last = proto::FilePacket::LAST_PACKET;
  // Three times four bytes add up to the 12 announced. With a leading 0 the byte for the original
  // is left out; it is written only after a leading 1.
  write("file_depacketizer", "three_packets",
        byte(0) + filePacket(first, 12, "abcd") + filePacket(0, 0, "efgh") +
            filePacket(last, 0, "ijkl"));
  write("file_depacketizer", "replace_original",
        byte(1) + byte(1) + filePacket(first | last, 5, "12345"));
  write("file_depacketizer", "empty_file", byte(1) + byte(0) + filePacket(first | last, 0, ""));
  // Four of the 100 announced bytes arrive, and then an empty last packet ends the transfer early.
  write("file_depacketizer", "cancelled",
        byte(1) + byte(1) + filePacket(first, 100, "part") + filePacket(last, 0, ""));
  // Three bytes where the only packet announces two.
  write("file_depacketizer", "more_than_announced", byte(0) + filePacket(first | last, 2, "abc"));
}

// ---- file_queue_builders: builder choice, then one FileReply listing per record.

std::string listing(const std::vector<std::pair<std::string, bool>>& entries) {
  proto::FileReply reply;
  reply.set_error(proto::FILE_ERROR_SUCCESS);
  for (const auto& [name, is_directory] : entries) {
    proto::FileList::Item* item = reply.mutable_file_list()->add_item();
    item->set_name(name);
    item->set_is_directory(is_directory);
    item->set_size(is_directory ? 0 : 1234);
  }
  return fuzz::record(reply.SerializeAsString());
}

void fileQueueBuilders() {
  // The target answers listing requests in record order: the first listing is for the picked
  // folder, the second for "sub" and the empty third for "deeper". That pairing holds only if "."
  // and ".." lead to no request of their own.
  const std::string tree = listing({{"a.txt", false}, {"sub", true}, {".", true}, {"..", true}}) +
                           listing({{"b.bin", false}, {"deeper", true}}) + listing({});
  // Bit 0 of the choice picks the removal builder and bit 1, when clear, makes the picked item a
  // folder. Both 0 and 1 therefore start with a folder, whose listing is the first record.
  write("file_queue_builders", "transfer_tree", byte(0) + tree);
  write("file_queue_builders", "removal_tree", byte(1) + tree);
  write("file_queue_builders", "transfer_hostile", byte(0) + listing({{"../escape", false}}));
  // The bad name sits one level down, inside "ok". The explicit length of 8 keeps the part after
  // the zero byte, which a plain C string would drop.
  write("file_queue_builders", "removal_hostile",
        byte(1) + listing({{"ok", true}}) + listing({{std::string("nul\0name", 8), false}}));
  // With no record left, the target answers the first request with an error, so the builder has to
  // finish with an empty queue.
  write("file_queue_builders", "transfer_error", byte(0));
}

// ---- clipboard: steps of a kind byte and a record (see clipboard_fuzzer.cc).

enum ClipboardStep { kHostEvent, kHostText, kLocalText, kLocalFiles, kAnswer };

std::string clipboardStep(ClipboardStep step, const std::string& bytes) {
  // The enumerator's value is the byte in the file, so reordering ClipboardStep would change the
  // meaning of the seeds.
  return byte(step) + fuzz::record(bytes);
}

std::string hostText(const std::string& mime_type, const std::string& data) {
  proto::TextOnlyClipboardEvent event;
  event.set_mime_type(mime_type);
  event.set_data(data);
  return clipboardStep(kHostText, event.SerializeAsString());
}

proto::FileDescriptor descriptor(const std::string& name, bool folder, uint32_t size) {
  proto::FileDescriptor entry;
  entry.set_flags(16484);
  entry.set_attributes(folder ? proto::FileDescriptor::FILE_ATTR_DIRECTORY
                              : proto::FileDescriptor::FILE_ATTR_NORMAL);
  entry.set_file_size_low(size);
  entry.set_file_name(name);
  return entry;
}

// Two steps: the serialised descriptor list as an answer, then the event that offers the formats.
// The answer is written first, and swapping the two would give the target another sequence.
std::string hostFiles(const std::vector<proto::FileDescriptor>& entries) {
  proto::FileDescriptorList list;
  for (const proto::FileDescriptor& entry : entries)
    *list.add_descriptors() = entry;
  proto::FormatDataResponse answer;
  answer.set_result(proto::FormatDataResponse::RESULT_OK);
  answer.set_data(list.SerializeAsString());
  proto::ClipboardEvent event;
  event.set_clip_data_id(7);
  proto::FormatList* formats = event.mutable_format_list();
  proto::FormatList::Format* descriptors = formats->add_formats();
  descriptors->set_id(49000);
  // Windows registers these two formats by name and their numbers are not fixed, so the names are
  // what identifies them; the ids only have to differ.
  descriptors->set_name("FileGroupDescriptorW");
  proto::FormatList::Format* contents = formats->add_formats();
  contents->set_id(49001);
  contents->set_name("FileContents");
  return clipboardStep(kAnswer, answer.SerializeAsString()) +
         clipboardStep(kHostEvent, event.SerializeAsString());
}

std::string hostRequest(int index, uint32_t flags, uint64_t position, uint32_t size) {
  proto::ClipboardEvent event;
  // The same clip data id as the list request in clipboard(), so that all these requests refer to
  // one offer.
  event.set_clip_data_id(9);
  proto::FileContentsRequest* request = event.mutable_file_contents_req();
  request->set_stream_id(3);
  request->set_list_index(index);
  request->set_flags(flags);
  request->set_position(position);
  request->set_size(size);
  return clipboardStep(kHostEvent, event.SerializeAsString());
}

void clipboard() {
  // The same long text goes in twice, compressed as a message from the host and raw as a local
  // copy.
  const std::string long_text(2000, 'w');
  write("clipboard", "texts",
        hostText("text/plain; charset=UTF-8", "from the host") +
            hostText("text/plain; charset=UTF-8; compression=ZSTD", compress(long_text)) +
            clipboardStep(kLocalText, long_text) + clipboardStep(kLocalText, "copied here") +
            hostText("text/html", "<b>no</b>"));
  // Paths use the backslash of Windows, and the folder comes before the file inside it.
  write("clipboard", "host_files",
        hostFiles({descriptor("a.txt", false, 10), descriptor("dir", true, 0),
                   descriptor("dir\\b.txt", false, 3000)}));
  // Three ways out of a folder: a parent step at the start, an absolute path, and a path that
  // begins harmlessly. In the last one "ok" goes down one level, the first ".." returns to the
  // start and the second leaves it.
  write("clipboard", "host_hostile_names",
        hostFiles({descriptor("..\\escape", false, 1), descriptor("/abs", false, 1),
                   descriptor("ok\\..\\..\\up", false, 1)}));
  proto::ClipboardEvent list_request;
  list_request.set_clip_data_id(9);
  list_request.mutable_format_data_req()->set_format(466000);
  // The list is requested before any contents. Then come the size of item 0, a range of 512 KiB
  // from its start, 100 bytes at offset 1000 of item 2, and a range of item 5.
  write("clipboard", "local_files",
        clipboardStep(kLocalFiles, "") +
            clipboardStep(kHostEvent, list_request.SerializeAsString()) +
            hostRequest(0, proto::FileContentsRequest::FILECONTENTS_SIZE, 0, 0) +
            hostRequest(0, proto::FileContentsRequest::FILECONTENTS_RANGE, 0, 524288) +
            hostRequest(2, proto::FileContentsRequest::FILECONTENTS_RANGE, 1000, 100) +
            hostRequest(5, proto::FileContentsRequest::FILECONTENTS_RANGE, 0, 10));
}

// ---- desktop_session: the application's configuration flags, then one HostToClient per record.

std::string hostMessage(const proto::HostToClient& message) {
  return fuzz::record(message.SerializeAsString());
}

void desktopSession() {
  const uint32_t flags = proto::ENABLE_CURSOR_SHAPE | proto::CURSOR_POSITION;
  // Each input of this target starts with these four raw bytes, in the machine's byte order, ahead
  // of the first record.
  const std::string config(reinterpret_cast<const char*>(&flags), sizeof(flags));

  proto::HostToClient format_packet;
  proto::VideoPacket* packet = format_packet.mutable_video_packet();
  packet->set_encoding(proto::VIDEO_ENCODING_ZSTD);
  packet->mutable_format()->mutable_video_rect()->set_width(24);
  packet->mutable_format()->mutable_video_rect()->set_height(16);
  proto::PixelFormat* pixel = packet->mutable_format()->mutable_pixel_format();
  pixel->set_bits_per_pixel(16);
  pixel->set_red_max(31);
  pixel->set_green_max(63);
  pixel->set_blue_max(31);
  pixel->set_red_shift(11);
  pixel->set_green_shift(5);
  // The second box ends exactly on the frame's right and bottom edges (20 + 4 = 24, 10 + 6 = 16).
  // Together the boxes hold 32 + 24 = 56 pixels, so the data is 112 bytes before compression.
  const std::vector<Box> boxes = {{1, 1, 8, 4}, {20, 10, 4, 6}};
  for (const Box& box : boxes) {
    proto::Rect* rect = packet->add_dirty_rect();
    rect->set_x(box.x);
    rect->set_y(box.y);
    rect->set_width(box.width);
    rect->set_height(box.height);
  }
  packet->set_data(compress(rowsOf(boxes, 2)));

  proto::HostToClient cursor;
  proto::CursorShape* shape = cursor.mutable_cursor_shape();
  shape->set_flags(proto::CursorShape::RESET_CACHE | 4);
  shape->set_width(4);
  shape->set_height(4);
  // 64 bytes are exactly 4 * 4 pixels of four bytes.
  shape->set_data(compress(std::string(64, '\x11')));

  proto::HostToClient position;
  position.mutable_cursor_position()->set_x(5);
  position.mutable_cursor_position()->set_y(6);

  proto::HostToClient screens;
  screens.mutable_extension()->set_name(common::kSelectScreenExtension);
  proto::ScreenList list;
  proto::Screen* screen = list.add_screens();
  screen->set_id(1);
  screen->set_title("Screen 1");
  // The screen list is serialised on its own and travels as opaque bytes inside the extension, so
  // a reader has to parse twice.
  screens.mutable_extension()->set_data(list.SerializeAsString());

  write("desktop_session", "zstd_cursor_screens",
        config + hostMessage(format_packet) + hostMessage(cursor) + hostMessage(position) +
            hostMessage(screens));

  // Cursors whose images go to the application whole: one at the largest size allowed, one that
  // a few hundred bytes of zstd would make a 16 MiB image of.
  std::string cursors = config;
  for (const int side : {2048, 1024}) {
    proto::HostToClient large;
    proto::CursorShape* large_shape = large.mutable_cursor_shape();
    large_shape->set_flags(proto::CursorShape::RESET_CACHE | 4);
    large_shape->set_width(side);
    large_shape->set_height(side);
    // A side of 2048 gives 16,777,216 bytes and 1024 gives 4 MiB. One repeated byte value keeps
    // the compressed seed small.
    large_shape->set_data(compress(std::string(static_cast<size_t>(side) * side * 4, '\x7f')));
    cursors += hostMessage(large);
  }
  write("desktop_session", "large_cursors", cursors);

  base::test::VpxTestEncoder encoder(false, 32, 24);
  if (encoder.ok()) {
    std::string input = config;
    const std::vector<std::string> stream = encoder.encodeStream(2);
    for (size_t i = 0; i < stream.size(); ++i) {
      proto::HostToClient message;
      proto::VideoPacket* vp8 = message.mutable_video_packet();
      vp8->set_encoding(proto::VIDEO_ENCODING_VP8);
      // Only the first message carries a format, and it sets just the frame size, with no pixel
      // format.
      if (i == 0) {
        vp8->mutable_format()->mutable_video_rect()->set_width(32);
        vp8->mutable_format()->mutable_video_rect()->set_height(24);
      }
      proto::Rect* rect = vp8->add_dirty_rect();
      rect->set_width(32);
      // The rectangle starts at 0, 0 and spans the full width. After the first frame it covers
      // only the top 7 of the 24 rows, although the data is still a whole encoded frame.
      rect->set_height(i == 0 ? 24 : 7);
      vp8->set_data(stream[i]);
      input += hostMessage(message);
    }
    write("desktop_session", "vp8_stream", input);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted, and the check comes before anything is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  // Has to come before the generators, which build their paths from it. They share nothing else,
  // so their own order is free.
  g_root = argv[1];
  videoDecoder();
  pixelTranslator();
  region();
  cursorDecoder();
  audioDecoder();
  fileDepacketizer();
  fileQueueBuilders();
  clipboard();
  desktopSession();
  return 0;
}
