// The picture reader against scripted devices: parameters that do not add up
// and frames that SANE's own backends do not produce. Real frames of every
// format are read in SaneDsmTest.
#include "SaneFrames.h"

#include "DibImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tarvesh;
using namespace tarvesh::sanedsm;

namespace {

// A device that sends its frames in small, uneven pieces, so lines arrive
// split across reads.
class ScriptedFrames : public FrameInput {
public:
    // One scripted frame: the parameters reported while it is current, and the raw bytes read()
    // hands out for it.
    struct Frame {
        SANE_Parameters params;
        std::vector<uint8_t> bytes;
    };
    explicit ScriptedFrames(std::vector<Frame> frames) : frames_(std::move(frames)) {}

    // Reports the current frame's parameters unchanged, contradictory ones included, and never
    // fails.
    SANE_Status parameters(SANE_Parameters &p) override {
        p = frames_[frame_].params;
        return SANE_STATUS_GOOD;
    }
    // Hands out at most 7 bytes per call, so a 10-byte line arrives as 7 then 3 and the reader has
    // to join pieces across calls. Once the current frame's bytes are used up it sets length to 0
    // and returns SANE_STATUS_EOF, and it keeps doing so until startFrame moves on.
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int &length) override {
        const std::vector<uint8_t> &bytes = frames_[frame_].bytes;
        length = 0;
        if (at_ == bytes.size())
            return SANE_STATUS_EOF;
        // Smallest of what remains, what the caller has room for, and the 7-byte piece size.
        const size_t n = std::min({bytes.size() - at_, static_cast<size_t>(maxLength), size_t{7}});
        std::memcpy(data, bytes.data() + at_, n);
        at_ += n;
        length = static_cast<SANE_Int>(n);
        return SANE_STATUS_GOOD;
    }
    // Frame 0 is current from construction, so this only moves forward. It returns
    // SANE_STATUS_NO_DOCS while the last scripted frame is current; otherwise it rewinds the read
    // position for the next frame.
    SANE_Status startFrame() override {
        if (frame_ + 1 == frames_.size())
            return SANE_STATUS_NO_DOCS;
        ++frame_;
        at_ = 0;
        return SANE_STATUS_GOOD;
    }

private:
    std::vector<Frame> frames_;
    size_t frame_ = 0;
    size_t at_ = 0;
};

// Every field not set here is zeroed. last defaults to true, so one call describes a one-frame
// picture.
SANE_Parameters params(SANE_Frame format, SANE_Int depth, SANE_Int pixels, SANE_Int bytesPerLine,
                       SANE_Int lines, bool last = true) {
    SANE_Parameters p{};
    p.format = format;
    p.last_frame = last ? SANE_TRUE : SANE_FALSE;
    p.depth = depth;
    p.pixels_per_line = pixels;
    p.bytes_per_line = bytesPerLine;
    p.lines = lines;
    return p;
}

// A frame holding exactly the bytes its parameters announce for four lines:
// a read past them is caught by the address sanitizer.
ScriptedFrames::Frame fourLines(const SANE_Parameters &p, uint8_t fill = 0x55) {
    // The size comes from bytes_per_line alone, four lines whatever p.lines says: 10 bytes per
    // line gives 40 bytes.
    return {p, std::vector<uint8_t>(static_cast<size_t>(p.bytes_per_line) * 4, fill)};
}

// Each case announces fewer bytes per line than its pixels need. 30 grey pixels need 30 bytes at 8
// bits but announce 10, and need 60 at 16 bits but announce 30. 30 line-art pixels need 4 bytes
// (30 bits rounded up) but announce 3. 10 colour pixels need 30 or 60 bytes and announce 20 or 30.
// A 16-bit red plane of 10 pixels needs 20 and announces 10. The unknown-height case shows the
// check does not rest on the line count.
TEST(SaneFrames, LinesShorterThanTheirPixelsAreRefused) {
    const std::vector<std::pair<const char *, SANE_Parameters>> cases = {
        {"grey, 8 bits", params(SANE_FRAME_GRAY, 8, 30, 10, 4)},
        {"grey, 16 bits", params(SANE_FRAME_GRAY, 16, 30, 30, 4)},
        {"line art", params(SANE_FRAME_GRAY, 1, 30, 3, 4)},
        {"colour, 8 bits", params(SANE_FRAME_RGB, 8, 10, 20, 4)},
        {"colour, 16 bits", params(SANE_FRAME_RGB, 16, 10, 30, 4)},
        {"colour, unknown height", params(SANE_FRAME_RGB, 8, 10, 20, -1)},
        {"red of three", params(SANE_FRAME_RED, 16, 10, 10, 4, false)},
    };
    // Every case runs under both layouts, and each must refuse with the same reason and leave the
    // picture empty.
    for (const auto &[label, p] : cases)
        for (const Layout layout : {Layout::Dib, Layout::Strips}) {
            SCOPED_TRACE(label);
            ScriptedFrames in({fourLines(p)});
            Picture picture;
            std::string why;
            EXPECT_EQ(readPicture(in, layout, 300, picture, why), SANE_STATUS_INVAL);
            EXPECT_THAT(why, testing::HasSubstr("bytes per line do not hold"));
            EXPECT_TRUE(picture.empty());
        }
}

TEST(SaneFrames, FramesThatMakeNoPictureAreRefused) {
    const SANE_Parameters red = params(SANE_FRAME_RED, 8, 4, 4, 2, false);
    const SANE_Parameters green = params(SANE_FRAME_GREEN, 8, 4, 4, 2, false);
    const SANE_Parameters blue = params(SANE_FRAME_BLUE, 8, 4, 4, 2, true);
    // "12-bit samples" has 4 pixels of 12 bits, 48 bits, exactly the 6 bytes announced, so only
    // the depth is at fault. "no line at all" sends 3 bytes where one line needs 4. "device stops
    // after red" has one frame, so startFrame answers SANE_STATUS_NO_DOCS before any green.
    const std::vector<std::pair<const char *, std::vector<ScriptedFrames::Frame>>> cases = {
        {"unknown format", {fourLines(params(static_cast<SANE_Frame>(7), 8, 4, 4, 2))}},
        {"colour at 1 bit", {fourLines(params(SANE_FRAME_RGB, 1, 8, 3, 2))}},
        {"12-bit samples", {fourLines(params(SANE_FRAME_GRAY, 12, 4, 6, 2))}},
        {"no pixels", {fourLines(params(SANE_FRAME_GRAY, 8, 0, 4, 2))}},
        {"red alone", {fourLines(params(SANE_FRAME_RED, 8, 4, 4, 2, true))}},
        {"red twice", {fourLines(red), fourLines(red), fourLines(blue)}},
        {"frames of two widths",
         {fourLines(red), fourLines(params(SANE_FRAME_GREEN, 8, 5, 5, 2, false)), fourLines(blue)}},
        {"grey among colours",
         {fourLines(red), fourLines(params(SANE_FRAME_GRAY, 8, 4, 4, 2)), fourLines(blue)}},
        {"device stops after red", {fourLines(red)}},
        {"no line at all", {{params(SANE_FRAME_GRAY, 8, 4, 4, 2), {1, 2, 3}}}},
    };
    for (const auto &[label, frames] : cases) {
        SCOPED_TRACE(label);
        ScriptedFrames in(frames);
        Picture picture;
        std::string why;
        // Any non-GOOD status will do, but every refusal must give a reason and leave the picture
        // empty.
        EXPECT_NE(readPicture(in, Layout::Dib, 300, picture, why), SANE_STATUS_GOOD);
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(picture.empty());
    }
    // The planes are filled with 10, 20 and 30, and each carries four lines though its parameters
    // announce two.
    ScriptedFrames complete({fourLines(red, 10), fourLines(green, 20), fourLines(blue, 30)});
    Picture picture;
    std::string why;
    EXPECT_EQ(readPicture(complete, Layout::Strips, 300, picture, why), SANE_STATUS_GOOD) << why;
    ASSERT_EQ(picture.height(), 2) << "lines past the announced height are dropped";
    // The strips layout interleaves the planes per pixel, so the first pixel of row 1 reads 10,
    // 20, 30.
    EXPECT_THAT(std::vector<uint8_t>(picture.stripRow(1), picture.stripRow(1) + 3),
                testing::ElementsAre(10, 20, 30));
}

TEST(SaneFrames, BlockHoldsExactlyTheRowsThatArrived) {
    // Announced 6 lines, sent 3 and a half: a block of 3 rows, whose first
    // (bottom-up) row is the last line sent.
    std::vector<uint8_t> bytes;
    // Three complete 5-byte lines valued 1, 2 and 3.
    for (uint8_t line = 1; line <= 3; ++line)
        bytes.insert(bytes.end(), 5, line);
    // Two bytes of a fourth line, short of its 5, so they must not become a row.
    bytes.insert(bytes.end(), 2, 9);
    ScriptedFrames in({{params(SANE_FRAME_GRAY, 8, 5, 5, 6), bytes}});
    Picture picture;
    std::string why;
    ASSERT_EQ(readPicture(in, Layout::Dib, 300, picture, why), SANE_STATUS_GOOD) << why;
    // take() hands the block to the caller, which unlocks and frees it below.
    gmem::Handle block = picture.take();
    // Offset of the pixel rows: the info header plus a 256-entry palette of 4 bytes each.
    const size_t pixels = image::kInfoHeaderSize + 4 * 256;
    EXPECT_EQ(gmem::globalSize(block), pixels + 3 * 8) << "three rows of 8 bytes, padding included";
    const auto *bytesIn = static_cast<const uint8_t *>(gmem::globalLock(block));
    int32_t height = 0;
    // The height sits at byte 8 of the info header; memcpy reads it without assuming alignment.
    std::memcpy(&height, bytesIn + 8, 4);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(bytesIn[pixels], 3) << "the bottom row first";
    // Rows are stored bottom-up, so the third stored row, at offset 2 * 8, is the first line sent.
    EXPECT_EQ(bytesIn[pixels + 2 * 8], 1);
    gmem::globalUnlock(block);
    gmem::globalFree(block);
}

} // namespace
