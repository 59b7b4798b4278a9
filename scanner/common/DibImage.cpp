/*
 * Checks packed bitmap blocks (info header, colour table, pixel rows, all little-endian) and saves
 * them as BMP or JPEG files. parseDib validates a block and fills a DibView with offsets into the
 * caller's memory without copying it, and writeBmp and writeJpeg then read that memory row by row
 * through DibView::row. writeDibHeader and dibBlockSize size and lay out a new block whose
 * palette, at 8 bits or fewer, is a grey ramp. kEncoders ties names and filename patterns to the
 * writers, and encoderForFileName picks one by extension.
 */
#include "DibImage.h"

#include "Text.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarvesh::image {

namespace {

// Bytes are assembled least significant first, so the result does not depend on the host's byte
// order.
uint32_t readU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t readU16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void writeU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void writeU16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Returns false so that callers can report and leave in one step with return fail(...); why may be
// null.
bool fail(std::string *why, const char *text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// BI_RGB in the bitmap format: uncompressed pixels.
constexpr uint32_t kBiRgb = 0;

} // namespace

// The checks run in order, and each one relies on the earlier ones: header size, then dimensions,
// depth, compression, colour table and pixel rows. A negative height marks a top-down block.
// INT32_MIN is refused because its magnitude does not fit the int32_t row count stored in
// view.height.
bool parseDib(const void *data, size_t size, DibView &view, std::string *why) {
    const auto *p = static_cast<const uint8_t *>(data);
    if (p == nullptr || size < kInfoHeaderSize)
        return fail(why, "block shorter than its header");
    const uint32_t headerSize = readU32(p);
    if (headerSize < kInfoHeaderSize || headerSize > size)
        return fail(why, "header size out of range");
    const auto width = static_cast<int32_t>(readU32(p + 4));
    const auto height = static_cast<int32_t>(readU32(p + 8));
    const uint16_t bits = readU16(p + 14);
    const uint32_t compression = readU32(p + 16);
    const uint32_t coloursUsed = readU32(p + 32);
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return fail(why, "empty or invalid size");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(why, "unsupported depth");
    if (compression != kBiRgb)
        return fail(why, "compressed block");
    uint32_t colours = 0;
    if (bits <= 8) {
        const uint32_t full = 1u << bits;
        if (coloursUsed > full)
            return fail(why, "colour table larger than the depth allows");
        // A count of 0 means a full table, so an 8-bit block with coloursUsed 0 gets 256 entries
        // (1024 bytes).
        colours = coloursUsed != 0 ? coloursUsed : full;
    } else {
        // Deep pixels may still carry an optimisation table; it is skipped.
        colours = coloursUsed;
    }
    // The sum is done in 64 bits so that a large colour count cannot wrap around, e.g. headerSize
    // 40 with 256 colours gives 1064.
    const uint64_t tableEnd = static_cast<uint64_t>(headerSize) + 4ull * colours;
    if (tableEnd > size)
        return fail(why, "colour table runs past the block");
    const uint32_t rows =
        height < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : static_cast<uint32_t>(height);
    const uint64_t stride = dibStride(static_cast<uint32_t>(width), bits);
    const uint64_t pixelBytes = stride * rows;
    // size - tableEnd cannot underflow, because tableEnd <= size was checked above; stride * rows
    // is also kept in 64 bits.
    if (pixelBytes > size - tableEnd)
        return fail(why, "pixel rows run past the block");

    view.data = p;
    view.size = size;
    view.width = width;
    view.height = static_cast<int32_t>(rows);
    view.topDown = height < 0;
    view.bitsPerPixel = bits;
    view.colourCount = colours;
    // The table starts right after the header and the pixels right after the table, so the block
    // needs no separate pixel offset.
    view.colourTableOffset = headerSize;
    view.pixelOffset = static_cast<size_t>(tableEnd);
    view.stride = static_cast<size_t>(stride);
    return true;
}

// Always counts a full palette at 8 bits or fewer, which matches what writeDibHeader emits; a
// negative height counts by its magnitude.
size_t dibBlockSize(int32_t width, int32_t height, uint16_t bitsPerPixel) {
    const size_t colours = bitsPerPixel <= 8 ? (1u << bitsPerPixel) : 0;
    const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    return kInfoHeaderSize + 4 * colours + dibStride(static_cast<uint32_t>(width), bitsPerPixel) * rows;
}

// out must have room for the header plus 4 bytes per palette entry. The return value is where the
// pixel rows start.
size_t writeDibHeader(uint8_t *out, int32_t width, int32_t height, uint16_t bitsPerPixel,
                      int32_t resolutionDpi) {
    std::memset(out, 0, kInfoHeaderSize);
    const uint32_t colours = bitsPerPixel <= 8 ? (1u << bitsPerPixel) : 0;
    const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    // Converts dots per inch to pixels per metre with integers: 300 dpi gives 3000000 / 254 =
    // 11811.
    const auto pixelsPerMetre = static_cast<uint32_t>(resolutionDpi * 10000 / 254);
    writeU32(out, kInfoHeaderSize);
    writeU32(out + 4, static_cast<uint32_t>(width));
    writeU32(out + 8, static_cast<uint32_t>(height));
    // Planes at offset 12 is 1. Compression at offset 16 stays 0 (BI_RGB) from the memset.
    writeU16(out + 12, 1);
    writeU16(out + 14, bitsPerPixel);
    writeU32(out + 20, static_cast<uint32_t>(dibStride(static_cast<uint32_t>(width), bitsPerPixel) * rows));
    writeU32(out + 24, pixelsPerMetre);
    writeU32(out + 28, pixelsPerMetre);
    writeU32(out + 32, colours);
    uint8_t *table = out + kInfoHeaderSize;
    // Builds a grey ramp with level i * 255 / (colours - 1): for 16 colours, index 1 is 17. For
    // 256 colours each index is its own level, which writeJpeg's 8-bit case depends on. Each entry
    // is blue, green, red, then a zero byte.
    for (uint32_t i = 0; i < colours; ++i) {
        const auto level =
            static_cast<uint8_t>(colours == 2 ? (i == 0 ? 0 : 255) : (i * 255) / (colours - 1));
        table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = level;
        table[4 * i + 3] = 0;
    }
    return kInfoHeaderSize + 4 * colours;
}

namespace {

// Converts one picture row to the encoder's input: grey for 1 and 8 bits,
// 3 bytes per pixel (blue, green, red) for 16 and 4 bits.
void expandRow(const DibView &dib, const uint8_t *src, uint8_t *dst) {
    // Called only for depths 1, 4 and 16, the ones writeJpeg expands; 8, 24 and 32 go to the
    // encoder unchanged.
    const int32_t w = dib.width;
    switch (dib.bitsPerPixel) {
    case 1:
        for (int32_t x = 0; x < w; ++x)
            dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        break;
    case 4: {
        const uint8_t *table = dib.data + dib.colourTableOffset;
        for (int32_t x = 0; x < w; ++x) {
            // The high nibble is the left pixel. An index at or past colourCount becomes black,
            // and the first three table bytes are already in blue, green, red order.
            const uint32_t index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            uint8_t *px = dst + 3 * x;
            if (index < dib.colourCount)
                std::memcpy(px, table + 4 * index, 3);
            else
                px[0] = px[1] = px[2] = 0;
        }
        break;
    }
    case 16:
        // BI_RGB at 16 bits is 5-5-5 with the top bit unused.
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t v = readU16(src + 2 * x);
            // Widens 5 bits to 8 by repeating the top bits: 31 gives 255 and 16 gives 128 | 4 =
            // 132. Blue is in the low bits, so the output stays blue, green, red.
            const auto widen = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
            dst[3 * x] = widen(v & 31);
            dst[3 * x + 1] = widen((v >> 5) & 31);
            dst[3 * x + 2] = widen((v >> 10) & 31);
        }
        break;
    default:
        break;
    }
}

// mgr must stay the first member, so that the cinfo->err pointer libjpeg hands back can be cast to
// JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process, with a jump back to the
// setjmp in encodeJpeg.
void jpegErrorExit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    longjmp(err->jump, 1);
}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
bool encodeJpeg(FILE *file, const DibView &dib, J_COLOR_SPACE space, int components, uint8_t *rowBuffer) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    // setjmp returns nonzero only after a libjpeg error; the compressor's memory is released here,
    // while the file is left for the caller to close.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(dib.width);
    cinfo.image_height = static_cast<JDIMENSION>(dib.height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const bool expand = rowBuffer != nullptr;
    // libjpeg asks for scanlines from the top, and each one is fetched with dib.row for that
    // picture row.
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t *src = dib.row(static_cast<int32_t>(cinfo.next_scanline));
        if (expand)
            expandRow(dib, src, rowBuffer);
        // JSAMPROW is non-const, but libjpeg only reads the row.
        JSAMPROW row = expand ? rowBuffer : const_cast<uint8_t *>(src);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool extensionMatches(const std::string &pattern, const std::string &extension) {
    const size_t dot = pattern.rfind('.');
    // The pattern "*.JPEG" yields ".JPEG", which is compared without regard to case against the
    // extension, dot included. A pattern without a dot never matches.
    return dot != std::string::npos &&
           text::equalsIgnoringCase(std::string_view(pattern).substr(dot), extension);
}

// encoderForFileName returns the first match in this order.
const Encoder kEncoders[] = {
    {"BMP", "*.BMP;*.DIB;*.RLE", writeBmp},
    {"JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", writeJpeg},
};

} // namespace

bool writeJpeg(const std::string &fileName, const DibView &dib) {
    // libjpeg refuses sides longer than 65500, so such pictures fail before the file is created.
    constexpr int32_t kLargestJpegSide = 65500;
    if (dib.width > kLargestJpegSide || dib.height > kLargestJpegSide)
        return false;
    // 24 bits go in as BGR unchanged and 32 bits as BGRX, with the fourth byte dropped. 8 bits are
    // taken as grey levels, and 1, 4 and 16 bits are first expanded by expandRow into rowBuffer
    // (one byte a pixel for 1 bit, three otherwise).
    J_COLOR_SPACE space = JCS_EXT_BGR;
    int components = 3;
    bool expand = false;
    switch (dib.bitsPerPixel) {
    case 1:
        space = JCS_GRAYSCALE, components = 1, expand = true;
        break;
    case 8:
        // The grey ramp maps every index to its own level, so indices are grey.
        space = JCS_GRAYSCALE, components = 1;
        break;
    case 32:
        space = JCS_EXT_BGRX, components = 4;
        break;
    case 24:
        break;
    default:
        expand = true;
        break;
    }
    std::vector<uint8_t> rowBuffer(expand ? static_cast<size_t>(dib.width) * components : 0);
    FILE *file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = encodeJpeg(file, dib, space, components, expand ? rowBuffer.data() : nullptr);
    // Buffered write errors may only show up in ferror or in fclose's flush. The file is closed
    // even after a failed encode.
    ok = std::ferror(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// The 14-byte file header holds "BM", the total size at offset 2 and the pixel offset at 10; its
// reserved bytes are left zero by the vector. At 8 bits the header is kInfoHeaderSize + 1024
// bytes.
bool writeBmp(const std::string &fileName, const DibView &dib) {
    // Written bottom-up with the control's colour rule; 4 bits keep the block's table.
    const uint16_t bits = dib.bitsPerPixel;
    const uint32_t colours = bits == 4 ? dib.colourCount : (bits <= 8 ? (1u << bits) : 0);
    const size_t headerBytes = kInfoHeaderSize + 4 * colours;
    const size_t pixelBytes = dib.stride * static_cast<size_t>(dib.height);
    std::vector<uint8_t> head(14 + headerBytes);
    head[0] = 'B';
    head[1] = 'M';
    writeU32(head.data() + 2, static_cast<uint32_t>(head.size() + pixelBytes));
    writeU32(head.data() + 10, static_cast<uint32_t>(head.size()));
    if (bits == 4) {
        // Copies only the first kInfoHeaderSize bytes of the block's header, then sets the header
        // size and colour count to match what is written.
        std::memcpy(head.data() + 14, dib.data, kInfoHeaderSize);
        writeU32(head.data() + 14, kInfoHeaderSize);
        writeU32(head.data() + 14 + 32, colours);
        std::memcpy(head.data() + 14 + kInfoHeaderSize, dib.data + dib.colourTableOffset, 4 * colours);
    } else {
        writeDibHeader(head.data() + 14, dib.width, dib.height, bits, 0);
        // The header is written with 0 dpi, and then both pixels-per-metre fields (offsets 24 to
        // 31) are copied from the block.
        std::memcpy(head.data() + 14 + 24, dib.data + 24, 8); // keep the resolution
    }
    // The height is always positive, because the rows go out last picture row first, as a
    // bottom-up file needs.
    writeU32(head.data() + 14 + 8, static_cast<uint32_t>(dib.height));
    FILE *file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    for (int32_t y = dib.height - 1; ok && y >= 0; --y)
        ok = std::fwrite(dib.row(y), 1, dib.stride, file) == dib.stride;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Hands out the static table and its entry count.
const Encoder *encoders(size_t &count) {
    count = sizeof(kEncoders) / sizeof(kEncoders[0]);
    return kEncoders;
}

const Encoder *encoderForFileName(const std::string &fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    // The extension runs from the last dot: "scan.tar.jpg" gives ".jpg" and so JPEG. A name
    // without a dot gives nullptr, and the patterns are split at ';'.
    const std::string extension = fileName.substr(dot);
    for (const Encoder &encoder : kEncoders)
        for (const std::string &pattern : text::split(encoder.filenamePatterns, ';'))
            if (extensionMatches(pattern, extension))
                return &encoder;
    return nullptr;
}

} // namespace tarvesh::image
