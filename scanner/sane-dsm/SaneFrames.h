// Pictures read from SANE frames, in the layout a transfer hands over: a
// packed DIB for native and file transfers, rows as scanned for memory strips.
#pragma once

#include <tarvesh/global_memory.h>

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvesh::sanedsm {

// What the reader needs of a device: a frame's parameters, its bytes, and the
// start of the next frame when a picture comes one colour at a time.
class FrameInput {
public:
    virtual ~FrameInput() = default;
    virtual SANE_Status parameters(SANE_Parameters &p) = 0;
    virtual SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int &length) = 0;
    virtual SANE_Status startFrame() = 0;
};

class SaneFrameInput final : public FrameInput {
public:
    explicit SaneFrameInput(SANE_Handle h) : h_(h) {}
    SANE_Status parameters(SANE_Parameters &p) override { return sane_get_parameters(h_, &p); }
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int &length) override {
        return sane_read(h_, data, maxLength, &length);
    }
    SANE_Status startFrame() override { return sane_start(h_); }

private:
    SANE_Handle h_;
};

enum class Layout {
    // A packed DIB, rows bottom-up and padded to 32 bits: 24-bit blue-green-red,
    // 8-bit grey, or 1 bit with index 0 black. Deeper samples keep their high byte.
    Dib,
    // Rows top-down without padding, as SANE sends them: red-green-blue, 8-bit
    // grey, or 1 bit with 1 for black.
    Strips,
};

// A picture in a global memory block of its own until the block is taken.
class Picture {
public:
    Picture() = default;
    ~Picture();
    Picture(Picture &&other) noexcept;
    Picture &operator=(Picture &&other) noexcept;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    bool empty() const { return block_ == nullptr; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Bytes of one row without padding.
    size_t rowBytes() const { return rowBytes_; }
    // Row y counted from the top (Strips only).
    const uint8_t *stripRow(size_t y) const;
    // The block, now the caller's to free.
    gmem::Handle take();

private:
    friend SANE_Status readPicture(FrameInput &, Layout, double, Picture &, std::string &);
    void release();

    gmem::Handle block_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t rowBytes_ = 0;
};

// Reads one picture to its end: a grey or colour frame, or the red, green and
// blue frames of a picture sent one colour at a time. A frame that ends early
// keeps the whole rows that arrived, and rows past the announced height are
// dropped. Parameters that do not describe a picture that can be read safely,
// and frames this reader does not take, give SANE_STATUS_INVAL; a frame that
// ends before its first row gives SANE_STATUS_IO_ERROR. A failure other than a
// cancel leaves its reason in `why`.
SANE_Status readPicture(FrameInput &in, Layout layout, double dpi, Picture &out, std::string &why);

} // namespace tarvesh::sanedsm
