/*
 * Checks the encoder's picture layout and size limits without encoding a frame. createImage() is
 * called directly to compare strides, plane addresses and fill with precomputed numbers, while
 * init() is tested on both sides of the largest size.
 */
#include "base/codec/webm_video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/desktop/size.h"
#include "tests/support/stderr_recorder.h"

namespace base {
namespace {

TEST(WebmVideoEncoderTest, ImageIsYv12WithAlignedPlanesInOneBuffer) {
  struct Case {
    Size size;
    int aligned_width;
    int aligned_height;
    int chroma_stride;
    size_t buffer_size;
  };
  // For 1366 by 768 the luma plane takes 1376 * 768 = 1056768 bytes and each chroma plane 384 *
  // 688 = 264192, together 1585152. The second case rounds the height, the third shows the
  // smallest picture.
  const Case cases[] = {
      {{1366, 768}, 1376, 768, 688, 1585152},
      {{1920, 1080}, 1920, 1088, 960, 3133440},
      {{1, 1}, 16, 16, 16, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    WebmVideoEncoder encoder;
    encoder.createImage(c.size);
    const vpx_image_t* image = encoder.image();
    ASSERT_TRUE(image);
    const ByteArray& buffer = encoder.imageBuffer();
    ASSERT_EQ(buffer.size(), c.buffer_size);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 128; }));

    EXPECT_EQ(image->fmt, VPX_IMG_FMT_YV12);
    EXPECT_EQ(image->w, static_cast<unsigned>(c.size.width()));
    EXPECT_EQ(image->d_w, static_cast<unsigned>(c.size.width()));
    EXPECT_EQ(image->h, static_cast<unsigned>(c.size.height()));
    EXPECT_EQ(image->d_h, static_cast<unsigned>(c.size.height()));
    EXPECT_EQ(image->x_chroma_shift, 1u);
    EXPECT_EQ(image->y_chroma_shift, 1u);
    EXPECT_EQ(image->stride[VPX_PLANE_Y], c.aligned_width);
    EXPECT_EQ(image->stride[VPX_PLANE_U], c.chroma_stride);
    EXPECT_EQ(image->stride[VPX_PLANE_V], c.chroma_stride);
    const size_t y_size = static_cast<size_t>(c.aligned_width) * c.aligned_height;
    const size_t chroma_size = static_cast<size_t>(c.aligned_height / 2) * c.chroma_stride;
    EXPECT_EQ(image->planes[VPX_PLANE_Y], buffer.data());
    EXPECT_EQ(image->planes[VPX_PLANE_U], buffer.data() + y_size);
    EXPECT_EQ(image->planes[VPX_PLANE_V], buffer.data() + y_size + chroma_size);
  }
}

TEST(WebmVideoEncoderTest, InitRefusesSizesBeyondVp8BeforeMakingTheImage) {
  // One over the limit in each direction, both far over, and an empty width. The third would need
  // about 15 GB if the picture were made first.
  const Size refused[] = {{16384, 16}, {16, 16384}, {100000, 100000}, {0, 16}};
  for (const Size& size : refused) {
    SCOPED_TRACE(testing::Message() << size);
    test_support::StderrRecorder log;
    WebmVideoEncoder encoder;
    EXPECT_FALSE(encoder.init(size));
    EXPECT_EQ(log.count("createCodec failed"), 1u) << log.text();
    // No picture and no buffer show that the refusal came before createImage().
    EXPECT_EQ(encoder.image(), nullptr);
    EXPECT_TRUE(encoder.imageBuffer().empty());
  }
}

TEST(WebmVideoEncoderTest, InitAcceptsTheLargestVp8Width) {
  WebmVideoEncoder encoder;
  ASSERT_TRUE(encoder.init(Size(16383, 16)));
  ASSERT_TRUE(encoder.image());
  // The stride may exceed the limit of 16383, because only the picture size is checked and the
  // extra column is padding.
  EXPECT_EQ(encoder.image()->stride[VPX_PLANE_Y], 16384);
}

}  // namespace
}  // namespace base
