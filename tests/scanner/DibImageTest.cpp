// Native blocks to JPEG files: the block layout, the colour rules, the size
// checks, and the encoder chosen by the file name.
#include "DibImage.h"
#include "TarveshCtrl.h"
#include "TestFiles.h"

#include <tarvesh/global_memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace tarvesh;
using testsupport::Decoded;
using testsupport::decodeJpeg;
using testsupport::makeDib;

namespace {

// Hands the bytes over in a handle of exactly their size, as a source would.
class Handle {
public:
    explicit Handle(const std::vector<uint8_t> &bytes)
        : h_(gmem::globalAllocCopy(bytes.data(), bytes.size())) {}
    ~Handle() { gmem::globalFree(h_); }
    gmem::Handle get() const { return h_; }

private:
    gmem::Handle h_;
};

bool save(const std::string &name, const std::vector<uint8_t> &block) {
    Handle h(block);
    return SaveDibAsJpeg(name, h.get());
}

class DibJpeg : public testing::Test {
protected:
    testsupport::ScratchDir dir;
};

TEST_F(DibJpeg, Colour24BitBlockKeepsRowOrder) {
    // 3 x 2 at 24 bits: stride 12, 24 bytes of rows from offset 40. The bottom
    // row is stored first. Rows differ in brightness only, because the encoder
    // shares colour between neighbouring rows; channel order is checked on
    // uniform blocks below.
    std::vector<uint8_t> rows(24, 0);
    std::fill(rows.begin(), rows.begin() + 12, 20); // bottom: near black
    std::fill(rows.begin() + 12, rows.end(), 235);  // top: near white
    rows[9] = rows[10] = rows[11] = 99;             // stride padding, never shown
    ASSERT_TRUE(save(dir.str("c.jpg"), makeDib(3, 2, 24, 0, rows)));
    const Decoded d = decodeJpeg(dir.str("c.jpg"));
    ASSERT_EQ(d.components, 3);
    ASSERT_EQ(d.width, 3);
    ASSERT_EQ(d.height, 2);
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(d.at(x, 0, c), 235, 30) << "top row, x " << x;
            EXPECT_NEAR(d.at(x, 1, c), 20, 30) << "bottom row, x " << x;
        }
}

TEST_F(DibJpeg, TopDownBlockIsNotFlipped) {
    std::vector<uint8_t> rows(24, 0);
    std::fill(rows.begin(), rows.begin() + 12, 255); // first stored row white
    ASSERT_TRUE(save(dir.str("t.jpg"), makeDib(3, -2, 24, 0, rows)));
    const Decoded d = decodeJpeg(dir.str("t.jpg"));
    ASSERT_EQ(d.height, 2);
    EXPECT_GT(d.at(1, 0, 1), 200);
    EXPECT_LT(d.at(1, 1, 1), 60);
}

TEST_F(DibJpeg, OneBitBlockIsBlackAndWhiteWhateverItsTable) {
    // 9 x 2 at 1 bit: stride 4. Top row all white (index 1) including the
    // ninth pixel in the second byte; bottom row black. The block's own table
    // says the opposite and must be ignored.
    std::vector<uint8_t> rows(8, 0);
    rows[4] = 0xFF;
    rows[5] = 0x80;
    ASSERT_TRUE(save(dir.str("b.jpg"), makeDib(9, 2, 1, 2, rows, /*table*/ 0xFF)));
    const Decoded d = decodeJpeg(dir.str("b.jpg"));
    ASSERT_EQ(d.components, 1);
    ASSERT_EQ(d.width, 9);
    for (int x = 0; x < 9; ++x) {
        EXPECT_GT(d.at(x, 0, 0), 190) << x;
        EXPECT_LT(d.at(x, 1, 0), 65) << x;
    }
}

TEST_F(DibJpeg, EightBitBlockIsGreyWhateverItsTable) {
    std::vector<uint8_t> rows(8, 0);
    std::fill(rows.begin(), rows.begin() + 4, 60); // bottom
    std::fill(rows.begin() + 4, rows.end(), 200);  // top
    // The block's table is solid red (0, 0, 255 in blue-green-red): a reader
    // that used it would give a red image.
    std::vector<uint8_t> block = makeDib(4, 2, 8, 256, rows);
    for (int i = 0; i < 256; ++i)
        block[40 + 4 * i + 2] = 255;
    ASSERT_TRUE(save(dir.str("g.jpg"), block));
    const Decoded d = decodeJpeg(dir.str("g.jpg"));
    ASSERT_EQ(d.components, 1) << "a grey ramp gives a grey image";
    EXPECT_NEAR(d.at(0, 0, 0), 200, 12);
    EXPECT_NEAR(d.at(3, 1, 0), 60, 12);
}

struct DepthCase {
    uint16_t bits;
    uint32_t colours;
    std::vector<uint8_t> pixel; // one pixel's bytes, repeated over a 16 x 16 block
    std::vector<int> expected;  // decoded RGB
};

TEST_F(DibJpeg, UniformBlocksOfEveryDepthKeepTheirColour) {
    const std::vector<DepthCase> cases = {
        {24, 0, {0x20, 0x80, 0xE0}, {0xE0, 0x80, 0x20}},
        {32, 0, {0x20, 0x80, 0xE0, 0x00}, {0xE0, 0x80, 0x20}},
        {16, 0, {0x00, 0x7C}, {255, 0, 0}},  // 5-5-5: red only
        {4, 16, {0x11}, {0x30, 0x60, 0x90}}, // index 1 of the block's own table
    };
    for (const DepthCase &c : cases) {
        const size_t stride = image::dibStride(16, c.bits);
        std::vector<uint8_t> rows;
        for (int y = 0; y < 16; ++y) {
            std::vector<uint8_t> row;
            while (row.size() + c.pixel.size() <= stride &&
                   row.size() < static_cast<size_t>((16 * c.bits + 7) / 8))
                row.insert(row.end(), c.pixel.begin(), c.pixel.end());
            row.resize(stride, 0);
            rows.insert(rows.end(), row.begin(), row.end());
        }
        std::vector<uint8_t> block = makeDib(16, 16, c.bits, c.colours, rows);
        if (c.bits == 4) {
            const uint8_t entry[4] = {0x90, 0x60, 0x30, 0};
            std::memcpy(&block[40 + 4], entry, 4);
            uint32_t used = 16;
            std::memcpy(&block[32], &used, 4);
        }
        const std::string name = dir.str("d" + std::to_string(c.bits) + ".jpg");
        ASSERT_TRUE(save(name, block)) << c.bits;
        const Decoded d = decodeJpeg(name);
        ASSERT_EQ(d.components, 3) << c.bits;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(d.at(8, 8, ch), c.expected[ch], 10) << c.bits << " bits, channel " << ch;
    }
}

struct BadBlock {
    const char *label;
    std::vector<uint8_t> block;
};

TEST_F(DibJpeg, BlocksThatDoNotHoldWhatTheirHeaderClaimsAreRefused) {
    std::vector<uint8_t> compressed = makeDib(2, 2, 24, 0, std::vector<uint8_t>(16, 0));
    compressed[16] = 1; // RLE8
    std::vector<uint8_t> smallHeader = makeDib(2, 2, 24, 0, std::vector<uint8_t>(16, 0));
    smallHeader[0] = 12;
    std::vector<uint8_t> hugeHeader = makeDib(2, 2, 24, 0, std::vector<uint8_t>(16, 0));
    hugeHeader[1] = 0x10; // header size 4136, past the block
    std::vector<uint8_t> tableTooBig = makeDib(2, 2, 8, 0, std::vector<uint8_t>(8, 0));
    tableTooBig[32] = 0x01, tableTooBig[33] = 0x01; // 257 colours
    const std::vector<BadBlock> cases = {
        {"header cut short", std::vector<uint8_t>(39, 0)},
        {"rows one byte short", makeDib(3, 2, 24, 0, std::vector<uint8_t>(23, 0))},
        {"top-down rows short", makeDib(3, -2, 24, 0, std::vector<uint8_t>(23, 0))},
        {"colour table short", makeDib(2, 2, 8, 0, std::vector<uint8_t>(100, 0))},
        {"1-bit table short", makeDib(9, 2, 1, 1, std::vector<uint8_t>(8, 0))},
        {"height beyond memory", makeDib(3, 0x40000000, 24, 0, std::vector<uint8_t>(24, 0))},
        {"zero width", makeDib(0, 2, 24, 0, std::vector<uint8_t>(24, 0))},
        {"negative width", makeDib(-3, 2, 24, 0, std::vector<uint8_t>(24, 0))},
        {"zero height", makeDib(3, 0, 24, 0, {})},
        {"unknown depth", makeDib(3, 2, 7, 0, std::vector<uint8_t>(24, 0))},
        {"compressed", compressed},
        {"header smaller than 40", smallHeader},
        {"header past the block", hugeHeader},
        {"colour table larger than 8 bits allow", tableTooBig},
    };
    for (const BadBlock &c : cases) {
        const std::string name = dir.str("bad.jpg");
        // The handle holds exactly these bytes: a read past them is caught by the address sanitizer.
        EXPECT_FALSE(save(name, c.block)) << c.label;
        EXPECT_FALSE(std::filesystem::exists(name)) << c.label << ": nothing is written";
    }
    EXPECT_FALSE(SaveDibAsJpeg(dir.str("x.jpg"), nullptr));
}

TEST(EncoderChoice, UsesTheTextFromTheLastDotWithoutRegardToCase) {
    const std::vector<std::pair<std::string, const char *>> cases = {
        {"a.jpg", "JPEG"},         {"A.JPG", "JPEG"},        {"scan.v2/page.Jpeg", "JPEG"},
        {"x.y.z.jpe", "JPEG"},     {"pic.jfif", "JPEG"},     {"pic.bmp", "BMP"},
        {"pic.png", nullptr},      {"noextension", nullptr}, {"dir.jpg/file", nullptr},
        {"trailingdot.", nullptr},
    };
    for (const auto &[name, format] : cases) {
        const image::Encoder *e = image::encoderForFileName(name);
        if (format == nullptr) {
            EXPECT_EQ(e, nullptr) << name;
        } else {
            ASSERT_NE(e, nullptr) << name;
            EXPECT_STREQ(e->formatName, format) << name;
        }
    }
}

TEST_F(DibJpeg, SavesThroughDottedFoldersAndOverwritesAnExistingFile) {
    std::filesystem::create_directories(dir.path() / "scans.2024.v1");
    const std::string name = dir.str("scans.2024.v1/page.jpg");
    {
        std::ofstream old(name, std::ios::binary);
        old << std::string(100000, 'z');
    }
    ASSERT_TRUE(save(name, makeDib(3, 2, 24, 0, std::vector<uint8_t>(24, 90))));
    const std::vector<uint8_t> bytes = testsupport::readFile(name);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_LT(bytes.size(), 100000u) << "the old content is replaced, not kept";
    EXPECT_EQ(decodeJpeg(name).width, 3);
}

TEST_F(DibJpeg, SaveFailsWhereNoEncoderOrNoFileCanBeHad) {
    const std::vector<uint8_t> block = makeDib(3, 2, 24, 0, std::vector<uint8_t>(24, 90));
    EXPECT_FALSE(save(dir.str("page.png"), block));
    EXPECT_FALSE(save(dir.str("missing-folder/page.jpg"), block));
}

TEST_F(DibJpeg, BmpEncoderWritesTheControlsColourRule) {
    std::vector<uint8_t> rows(8, 0);
    rows[4] = 0xFF;
    ASSERT_TRUE(save(dir.str("b.bmp"), makeDib(9, 2, 1, 2, rows, 0xFF)));
    const std::vector<uint8_t> file = testsupport::readFile(dir.str("b.bmp"));
    ASSERT_EQ(file.size(), 14u + 40 + 8 + 8);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[14 + 40], 0) << "index 0 black";
    EXPECT_EQ(file[14 + 44], 255) << "index 1 white";
    EXPECT_EQ(file[14 + 48 + 4], 0xFF) << "rows kept bottom-up";
}

} // namespace
