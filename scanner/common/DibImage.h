// Packed device-independent bitmaps (a BITMAPINFOHEADER, its colour table,
// then the pixel rows) as the sources hand them over, and the encoders that
// write them to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvesh::image {

constexpr size_t kInfoHeaderSize = 40;

// A checked view of a packed DIB held in memory the caller owns.
struct DibView {
    const uint8_t *data = nullptr;
    size_t size = 0;
    int32_t width = 0;
    int32_t height = 0; // always positive; see topDown
    bool topDown = false;
    uint16_t bitsPerPixel = 0;
    uint32_t colourCount = 0; // entries in the block's own colour table
    size_t colourTableOffset = 0;
    size_t pixelOffset = 0;
    size_t stride = 0;

    // Row y of the picture counted from the top.
    const uint8_t *row(int32_t y) const {
        const int32_t stored = topDown ? y : height - 1 - y;
        return data + pixelOffset + static_cast<size_t>(stored) * stride;
    }
};

// Bytes in one stored row: rows are padded to 32 bits.
inline size_t dibStride(uint32_t width, uint32_t bitsPerPixel) {
    return ((static_cast<uint64_t>(bitsPerPixel) * width + 31) / 32) * 4;
}

// Reads the header of a block of `size` bytes and checks that its colour
// table and every pixel row lie inside the block. Returns false, with the
// reason in `why`, for a block that cannot be read safely.
bool parseDib(const void *data, size_t size, DibView &view, std::string *why = nullptr);

// Builds a bottom-up packed DIB header (and, for 1 and 8 bits, a
// black-and-white or grey colour table) for the given shape. Returns the
// offset of the pixel rows, which the caller fills in.
size_t writeDibHeader(uint8_t *out, int32_t width, int32_t height, uint16_t bitsPerPixel,
                      int32_t resolutionDpi);
size_t dibBlockSize(int32_t width, int32_t height, uint16_t bitsPerPixel);

// An image encoder as the save step picks it: by the file-name patterns it
// declares, ";"-separated.
struct Encoder {
    const char *formatName;
    const char *filenamePatterns;
    bool (*write)(const std::string &fileName, const DibView &dib);
};

// The installed encoders, in the order they are listed.
const Encoder *encoders(size_t &count);

// The first listed encoder that declares a pattern whose extension equals the
// text from the last dot of `fileName`, compared without regard to case.
const Encoder *encoderForFileName(const std::string &fileName);

// Writes the DIB with the colour rule of the control: 1 bit black (index 0)
// and white, 8 bits a grey ramp, deeper pixels as they are. Default JPEG
// settings of libjpeg-turbo. An existing file is overwritten.
bool writeJpeg(const std::string &fileName, const DibView &dib);
bool writeBmp(const std::string &fileName, const DibView &dib);

} // namespace tarvesh::image
