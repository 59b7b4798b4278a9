#include "SaneFrames.h"

#include "DibImage.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tarvesh::sanedsm {

namespace {

// Reads up to size bytes of the frame into dst (*filled says how many came),
// then drains what a device sends past them. EOF when the frame ended, or the
// status that stopped it.
SANE_Status readAndDrain(FrameInput &in, uint8_t *dst, size_t size, size_t &filled) {
    filled = 0;
    while (filled < size) {
        SANE_Int got = 0;
        const SANE_Status status =
            in.read(dst + filled, static_cast<SANE_Int>(std::min<size_t>(size - filled, 1u << 20)), got);
        if (status != SANE_STATUS_GOOD)
            return status;
        filled += static_cast<size_t>(got);
    }
    uint8_t rest[4096];
    SANE_Int got = 0;
    SANE_Status status;
    while ((status = in.read(rest, sizeof(rest), got)) == SANE_STATUS_GOOD) {
    }
    return status;
}

} // namespace

SANE_Status readFrame(FrameInput &in, Frame &frame) {
    SANE_Parameters p{};
    SANE_Status status = in.parameters(p);
    if (status != SANE_STATUS_GOOD)
        return status;
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || p.bytes_per_line <= 0 ||
        p.pixels_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
        (p.format == SANE_FRAME_RGB && p.depth == 1))
        return SANE_STATUS_UNSUPPORTED;
    const size_t bpl = static_cast<size_t>(p.bytes_per_line);
    const size_t samplesPerRow =
        static_cast<size_t>(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1);
    std::vector<uint8_t> raw;
    if (p.lines > 0 && p.depth == 8 && bpl == samplesPerRow) {
        // The common case: rows arrive as they are kept, so read them in place.
        raw.resize(bpl * static_cast<size_t>(p.lines));
        size_t filled = 0;
        // A frame that ends early keeps its whole rows.
        status = readAndDrain(in, raw.data(), raw.size(), filled);
        if (status != SANE_STATUS_EOF)
            return status;
        raw.resize(filled - filled % bpl);
        if (raw.empty())
            return SANE_STATUS_IO_ERROR;
        frame.width = p.pixels_per_line;
        frame.height = static_cast<int32_t>(raw.size() / bpl);
        frame.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
        frame.bits = 8;
        frame.bytesPerRow = bpl;
        frame.rows = std::move(raw);
        return SANE_STATUS_GOOD;
    }
    if (p.lines > 0)
        raw.reserve(bpl * static_cast<size_t>(p.lines));
    std::vector<uint8_t> chunk(256 * 1024);
    for (;;) {
        SANE_Int got = 0;
        status = in.read(chunk.data(), static_cast<SANE_Int>(chunk.size()), got);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD)
            return status;
        raw.insert(raw.end(), chunk.begin(), chunk.begin() + got);
    }
    const size_t lines = raw.size() / bpl; // a hand scanner reports -1 lines until the end
    if (lines == 0 || lines > INT32_MAX)
        return SANE_STATUS_IO_ERROR;
    frame.width = p.pixels_per_line;
    frame.height = static_cast<int32_t>(lines);
    frame.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    frame.bits = p.depth == 1 ? 1 : 8;
    const size_t samples = static_cast<size_t>(frame.width) * frame.channels;
    frame.bytesPerRow = frame.bits == 1 ? (static_cast<size_t>(frame.width) + 7) / 8 : samples;
    frame.rows.resize(frame.bytesPerRow * lines);
    for (size_t y = 0; y < lines; ++y) {
        const uint8_t *src = raw.data() + y * bpl;
        uint8_t *dst = frame.rows.data() + y * frame.bytesPerRow;
        if (p.depth == 16) {
            // Samples are in host order; keep the high byte.
            for (size_t i = 0; i < samples; ++i) {
                uint16_t v;
                std::memcpy(&v, src + 2 * i, 2);
                dst[i] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            std::memcpy(dst, src, frame.bytesPerRow);
        }
    }
    return SANE_STATUS_GOOD;
}

gmem::Handle frameToDib(const Frame &f, double dpi) {
    const uint16_t bits = f.channels == 3 ? 24 : static_cast<uint16_t>(f.bits);
    gmem::Handle h = gmem::globalAlloc(tarvesh::image::dibBlockSize(f.width, f.height, bits));
    if (h == nullptr)
        return nullptr;
    auto *block = static_cast<uint8_t *>(gmem::globalLock(h));
    const size_t pixels =
        tarvesh::image::writeDibHeader(block, f.width, f.height, bits, static_cast<int32_t>(dpi));
    const size_t stride = tarvesh::image::dibStride(static_cast<uint32_t>(f.width), bits);
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t *src = f.rows.data() + static_cast<size_t>(y) * f.bytesPerRow;
        uint8_t *dst = block + pixels + static_cast<size_t>(f.height - 1 - y) * stride;
        if (f.channels == 3) {
            for (int32_t x = 0; x < f.width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        } else if (f.bits == 1) {
            for (size_t i = 0; i < f.bytesPerRow; ++i)
                dst[i] = static_cast<uint8_t>(~src[i]);
        } else {
            std::memcpy(dst, src, f.bytesPerRow);
        }
    }
    gmem::globalUnlock(h);
    return h;
}

SANE_Status readDibInPlace(FrameInput &in, double dpi, gmem::Handle &out) {
    SANE_Parameters p{};
    SANE_Status status = in.parameters(p);
    if (status != SANE_STATUS_GOOD)
        return status;
    const int channels = p.format == SANE_FRAME_RGB ? 3 : p.format == SANE_FRAME_GRAY ? 1 : 0;
    if (channels == 0 || p.depth != 8 || p.lines <= 0 || p.pixels_per_line <= 0)
        return SANE_STATUS_UNSUPPORTED;
    const uint16_t bits = static_cast<uint16_t>(8 * channels);
    const size_t stride = tarvesh::image::dibStride(static_cast<uint32_t>(p.pixels_per_line), bits);
    if (static_cast<size_t>(p.bytes_per_line) != stride ||
        stride != static_cast<size_t>(p.pixels_per_line) * channels)
        return SANE_STATUS_UNSUPPORTED;
    const size_t rows = static_cast<size_t>(p.lines);
    gmem::Handle handle = gmem::globalAlloc(tarvesh::image::dibBlockSize(p.pixels_per_line, p.lines, bits));
    if (handle == nullptr)
        return SANE_STATUS_NO_MEM;
    auto *block = static_cast<uint8_t *>(gmem::globalLock(handle));
    const size_t offset =
        tarvesh::image::writeDibHeader(block, p.pixels_per_line, p.lines, bits, static_cast<int32_t>(dpi));
    uint8_t *pixels = block + offset;
    const size_t total = stride * rows;
    size_t filled = 0;
    status = readAndDrain(in, pixels, total, filled);
    if (status != SANE_STATUS_EOF || filled < total) {
        gmem::globalUnlock(handle);
        gmem::globalFree(handle);
        return status == SANE_STATUS_EOF ? SANE_STATUS_IO_ERROR : status;
    }
    // Rows hold no padding (checked above), so the pixels are one run of samples.
    if (channels == 3)
        for (size_t i = 0; i < total; i += 3)
            std::swap(pixels[i], pixels[i + 2]);
    for (size_t top = 0; top < rows / 2; ++top)
        std::swap_ranges(pixels + top * stride, pixels + (top + 1) * stride,
                         pixels + (rows - 1 - top) * stride);
    gmem::globalUnlock(handle);
    out = handle;
    return SANE_STATUS_GOOD;
}

} // namespace tarvesh::sanedsm
