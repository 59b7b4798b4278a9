#include "SaneFrames.h"

#include "DibImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvesh::sanedsm {

namespace {

// Bytes read from the device at a time.
constexpr size_t kChunkBytes = 1u << 20;
// An announced picture larger than this is not believed in advance: its block
// grows with the rows that really arrive.
constexpr uint64_t kLargestPreallocation = 1ull << 30;
constexpr size_t kFirstGuessRows = 64;

bool isOneColour(SANE_Frame format) {
    return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

unsigned colourBit(SANE_Frame format) {
    return format == SANE_FRAME_RED ? 1u : format == SANE_FRAME_GREEN ? 2u : 4u;
}

// False, with the reason, for parameters that cannot be read safely.
bool checkFrame(const SANE_Parameters &p, std::string &why) {
    // Read as the integer a backend stored: any value may arrive, not only the enumeration's.
    int format = 0;
    static_assert(sizeof format == sizeof p.format);
    std::memcpy(&format, &p.format, sizeof format);
    if (format < SANE_FRAME_GRAY || format > SANE_FRAME_BLUE) {
        why = "frame format " + std::to_string(format) + " is not grey, colour, red, green or blue";
        return false;
    }
    const bool colour = p.format == SANE_FRAME_RGB;
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) {
        why = std::to_string(p.depth) + "-bit samples are not supported";
        return false;
    }
    if (p.depth == 1 && p.format != SANE_FRAME_GRAY) {
        why = "colour at 1 bit per sample is not supported";
        return false;
    }
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0) {
        why = "a frame without pixels";
        return false;
    }
    const uint64_t needed = (static_cast<uint64_t>(p.pixels_per_line) * (colour ? 3 : 1) * p.depth + 7) / 8;
    if (static_cast<uint64_t>(p.bytes_per_line) < needed) {
        why = std::to_string(p.bytes_per_line) + " bytes per line do not hold " +
              std::to_string(p.pixels_per_line) + " pixels (" + std::to_string(needed) + " bytes)";
        return false;
    }
    return true;
}

// Turns one line as SANE sends it into one row of the picture.
class LineConverter {
public:
    LineConverter(const SANE_Parameters &p, bool dib, size_t rowBytes)
        : format_(p.format), depth_(p.depth), width_(static_cast<size_t>(p.pixels_per_line)), dib_(dib),
          rowBytes_(rowBytes) {}

    void operator()(const uint8_t *line, uint8_t *row) const {
        switch (format_) {
        case SANE_FRAME_GRAY:
            if (depth_ == 1 && dib_) {
                for (size_t i = 0; i < rowBytes_; ++i)
                    row[i] = static_cast<uint8_t>(~line[i]); // SANE's line art has 1 for black
            } else if (depth_ != 16) {
                std::memcpy(row, line, rowBytes_);
            } else {
                for (size_t x = 0; x < width_; ++x)
                    row[x] = sample(line, x);
            }
            break;
        case SANE_FRAME_RGB:
            if (!dib_ && depth_ == 8) {
                std::memcpy(row, line, rowBytes_);
            } else if (depth_ == 8) {
                for (size_t x = 0; x < width_; ++x, line += 3, row += 3) {
                    row[0] = line[2];
                    row[1] = line[1];
                    row[2] = line[0];
                }
            } else {
                for (size_t x = 0; x < width_; ++x) {
                    const uint8_t red = sample(line, 3 * x), green = sample(line, 3 * x + 1),
                                  blue = sample(line, 3 * x + 2);
                    row[3 * x] = dib_ ? blue : red;
                    row[3 * x + 1] = green;
                    row[3 * x + 2] = dib_ ? red : blue;
                }
            }
            break;
        default: {
            // One colour of each pixel; the other frames bring the others.
            const size_t colour = format_ == SANE_FRAME_RED ? 0 : format_ == SANE_FRAME_GREEN ? 1 : 2;
            const size_t at = dib_ ? 2 - colour : colour;
            for (size_t x = 0; x < width_; ++x)
                row[3 * x + at] = sample(line, x);
            break;
        }
        }
    }

private:
    // Sample i of the line, reduced to 8 bits: 16-bit samples are in host order.
    uint8_t sample(const uint8_t *line, size_t i) const {
        if (depth_ != 16)
            return line[i];
        uint16_t v;
        std::memcpy(&v, line + 2 * i, 2);
        return static_cast<uint8_t>(v >> 8);
    }

    SANE_Frame format_;
    int depth_;
    size_t width_;
    bool dib_;
    size_t rowBytes_;
};

// The rows of a picture in a global memory block with room for a header. When
// the height is known and believed, bottom-up rows go straight to their final
// place; otherwise the block grows and the rows are turned round at the end.
class RowStore {
public:
    RowStore(size_t headerBytes, size_t stride, size_t announcedRows, bool bottomUp)
        : header_(headerBytes), stride_(stride), bottomUp_(bottomUp) {
        const bool believed =
            announcedRows > 0 && static_cast<uint64_t>(announcedRows) * stride <= kLargestPreallocation;
        placed_ = believed && bottomUp;
        allocate(believed ? announcedRows : kFirstGuessRows);
    }
    ~RowStore() { gmem::globalFree(block_); }
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    // Room for row y counted from the top; null when memory runs out.
    uint8_t *row(size_t y) {
        if (y >= capacity_ && (placed_ || !allocate(std::max(2 * capacity_, y + 1))))
            return nullptr;
        return rows_ + (placed_ ? capacity_ - 1 - y : y) * stride_;
    }

    // The block holding exactly `rows` rows in their final order; null when
    // memory runs out.
    gmem::Handle finish(size_t rows) {
        gmem::Handle out = block_;
        if (rows != capacity_) {
            out = gmem::globalAlloc(header_ + rows * stride_);
            if (out == nullptr)
                return nullptr;
            const uint8_t *first = rows_ + (placed_ ? capacity_ - rows : 0) * stride_;
            std::memcpy(static_cast<uint8_t *>(gmem::globalLock(out)) + header_, first, rows * stride_);
            gmem::globalUnlock(out);
            gmem::globalFree(block_);
        } else {
            gmem::globalUnlock(block_);
        }
        block_ = nullptr;
        if (bottomUp_ && !placed_) {
            uint8_t *pixels = static_cast<uint8_t *>(gmem::globalLock(out)) + header_;
            for (size_t top = 0; top < rows / 2; ++top)
                std::swap_ranges(pixels + top * stride_, pixels + (top + 1) * stride_,
                                 pixels + (rows - 1 - top) * stride_);
            gmem::globalUnlock(out);
        }
        return out;
    }

private:
    // Moves the rows so far into a block for `rows` rows.
    bool allocate(size_t rows) {
        if (rows > (SIZE_MAX - header_) / stride_)
            return false;
        gmem::Handle bigger = gmem::globalAlloc(header_ + rows * stride_);
        if (bigger == nullptr)
            return false;
        auto *bytes = static_cast<uint8_t *>(gmem::globalLock(bigger));
        if (block_ != nullptr) {
            std::memcpy(bytes + header_, rows_, capacity_ * stride_);
            gmem::globalUnlock(block_);
            gmem::globalFree(block_);
        }
        block_ = bigger;
        rows_ = bytes + header_;
        capacity_ = rows;
        return true;
    }

    size_t header_;
    size_t stride_;
    bool bottomUp_;
    bool placed_ = false;
    gmem::Handle block_ = nullptr;
    uint8_t *rows_ = nullptr;
    size_t capacity_ = 0;
};

// Reads one frame to its end, converting each whole line into a row of the
// store; `kept` says how many. A partial line at the end is dropped, and so
// are lines past `limit` (0: no limit). EOF when the frame ended.
SANE_Status readLines(FrameInput &in, const SANE_Parameters &p, const LineConverter &convert, RowStore &store,
                      size_t limit, size_t &kept) {
    const size_t line = static_cast<size_t>(p.bytes_per_line);
    std::vector<uint8_t> chunk(std::max(line, kChunkBytes / line * line));
    size_t filled = 0;
    kept = 0;
    for (;;) {
        const size_t room = std::min<size_t>(chunk.size() - filled, INT_MAX);
        SANE_Int got = 0;
        const SANE_Status status = in.read(chunk.data() + filled, static_cast<SANE_Int>(room), got);
        if (status != SANE_STATUS_GOOD)
            return status;
        if (got < 0 || static_cast<size_t>(got) > room)
            return SANE_STATUS_IO_ERROR;
        filled += static_cast<size_t>(got);
        size_t used = 0;
        for (; filled - used >= line; used += line) {
            if (limit != 0 && kept == limit)
                continue;
            uint8_t *row = store.row(kept);
            if (row == nullptr)
                return SANE_STATUS_NO_MEM;
            convert(chunk.data() + used, row);
            ++kept;
        }
        std::memmove(chunk.data(), chunk.data() + used, filled - used);
        filled -= used;
    }
}

SANE_Status refuse(std::string &why, const std::string &reason, SANE_Status status = SANE_STATUS_INVAL) {
    why = reason;
    return status;
}

} // namespace

Picture::~Picture() {
    release();
}

Picture::Picture(Picture &&other) noexcept
    : block_(other.block_), width_(other.width_), height_(other.height_), rowBytes_(other.rowBytes_) {
    other.block_ = nullptr;
}

Picture &Picture::operator=(Picture &&other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        width_ = other.width_;
        height_ = other.height_;
        rowBytes_ = other.rowBytes_;
        other.block_ = nullptr;
    }
    return *this;
}

void Picture::release() {
    gmem::globalFree(block_);
    block_ = nullptr;
}

const uint8_t *Picture::stripRow(size_t y) const {
    // A strip block has no header and unpadded rows; a lock only counts, so the
    // pointer stays good while the picture owns the block.
    auto *bytes = static_cast<const uint8_t *>(gmem::globalLock(block_));
    gmem::globalUnlock(block_);
    return bytes + y * rowBytes_;
}

gmem::Handle Picture::take() {
    gmem::Handle block = block_;
    block_ = nullptr;
    return block;
}

SANE_Status readPicture(FrameInput &in, Layout layout, double dpi, Picture &out, std::string &why) {
    SANE_Parameters p{};
    SANE_Status status = in.parameters(p);
    if (status != SANE_STATUS_GOOD)
        return refuse(why, sane_strstatus(status), status);
    if (!checkFrame(p, why))
        return SANE_STATUS_INVAL;
    const bool dib = layout == Layout::Dib;
    const int channels = p.format == SANE_FRAME_GRAY ? 1 : 3;
    const auto width = static_cast<size_t>(p.pixels_per_line);
    const size_t rowBytes = p.depth == 1 ? (width + 7) / 8 : width * channels;
    const auto bits = static_cast<uint16_t>(p.depth == 1 ? 1 : 8 * channels);
    const size_t header = dib ? image::dibBlockSize(p.pixels_per_line, 0, bits) : 0;
    const size_t announced = p.lines > 0 ? static_cast<size_t>(p.lines) : 0;
    RowStore store(header, dib ? image::dibStride(static_cast<uint32_t>(width), bits) : rowBytes, announced,
                   dib);

    size_t rows = SIZE_MAX;
    unsigned colours = 0;
    for (;;) {
        size_t kept = 0;
        status = readLines(in, p, LineConverter(p, dib, rowBytes), store, announced, kept);
        if (status != SANE_STATUS_EOF)
            return refuse(why, sane_strstatus(status), status);
        rows = std::min(rows, kept);
        if (!isOneColour(p.format))
            break;
        colours |= colourBit(p.format);
        if (colours == 7)
            break;
        if (p.last_frame)
            return refuse(why, "the picture ended before its red, green and blue frames had all come");
        status = in.startFrame();
        if (status == SANE_STATUS_GOOD)
            status = in.parameters(p);
        if (status != SANE_STATUS_GOOD)
            return refuse(why, sane_strstatus(status), status);
        if (!checkFrame(p, why))
            return SANE_STATUS_INVAL;
        if (!isOneColour(p.format) || (colours & colourBit(p.format)) != 0 ||
            static_cast<size_t>(p.pixels_per_line) != width)
            return refuse(why, "the frames of one picture do not match");
    }
    if (rows == 0)
        return refuse(why, "the frame ended before its first line", SANE_STATUS_IO_ERROR);
    gmem::Handle block = store.finish(rows);
    if (block == nullptr)
        return refuse(why, sane_strstatus(SANE_STATUS_NO_MEM), SANE_STATUS_NO_MEM);
    if (dib) {
        image::writeDibHeader(static_cast<uint8_t *>(gmem::globalLock(block)), p.pixels_per_line,
                              static_cast<int32_t>(rows), bits, static_cast<int32_t>(dpi));
        gmem::globalUnlock(block);
    }
    out.release();
    out.block_ = block;
    out.width_ = p.pixels_per_line;
    out.height_ = static_cast<int32_t>(rows);
    out.rowBytes_ = rowBytes;
    return SANE_STATUS_GOOD;
}

} // namespace tarvesh::sanedsm
