// Frames as SANE delivers them, turned into what the source hands over: a
// packed DIB for native and file transfers, rows as scanned for memory strips.
#pragma once

#include <tarvesh/global_memory.h>

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvesh::sanedsm {

// What the frame readers need of a device: the frame's parameters and its bytes.
class FrameInput {
public:
    virtual ~FrameInput() = default;
    virtual SANE_Status parameters(SANE_Parameters &p) = 0;
    virtual SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int &length) = 0;
};

class SaneFrameInput final : public FrameInput {
public:
    explicit SaneFrameInput(SANE_Handle h) : h_(h) {}
    SANE_Status parameters(SANE_Parameters &p) override { return sane_get_parameters(h_, &p); }
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int &length) override {
        return sane_read(h_, data, maxLength, &length);
    }

private:
    SANE_Handle h_;
};

// One frame as the source read it: rows top-down, SANE's own sample layout
// reduced to 8 bits (or 1 bit for line art).
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 1; // 1 grey, 3 RGB
    int bits = 8;     // 1 or 8 per sample
    size_t bytesPerRow = 0;
    std::vector<uint8_t> rows;
};

SANE_Status readFrame(FrameInput &in, Frame &frame);

// A bottom-up packed DIB of the frame: 24 bits blue-green-red, 8-bit grey,
// or 1 bit with index 0 black (SANE's line art has 1 for black).
gmem::Handle frameToDib(const Frame &f, double dpi);

// The common native case, 8-bit rows of known count whose length is already a
// multiple of four: the page is read straight into the block, then turned
// bottom-up (and RGB into BGR) in place, so no second copy of it is made.
// SANE_STATUS_UNSUPPORTED leaves the page unread for the general path.
SANE_Status readDibInPlace(FrameInput &in, double dpi, gmem::Handle &out);

} // namespace tarvesh::sanedsm
