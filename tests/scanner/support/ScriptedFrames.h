// A device whose frames a test or a fuzz target scripts: each frame's parameters
// and bytes, sent in small pieces so lines arrive split across reads, and how the
// frame ends.
#pragma once

#include "SaneFrames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvesh::sanedsm {

class ScriptedFrames : public FrameInput {
public:
    struct Frame {
        SANE_Parameters params{};
        std::vector<uint8_t> bytes;
        size_t chunk = 7;                  // bytes at most per read
        SANE_Status end = SANE_STATUS_EOF; // what the read after the last byte answers
    };
    explicit ScriptedFrames(std::vector<Frame> frames) : frames_(std::move(frames)) {}

    SANE_Status parameters(SANE_Parameters &p) override {
        p = frames_[frame_].params;
        return SANE_STATUS_GOOD;
    }
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int &length) override {
        const Frame &f = frames_[frame_];
        length = 0;
        if (at_ == f.bytes.size())
            return f.end;
        const size_t n = std::min({f.bytes.size() - at_, static_cast<size_t>(maxLength), f.chunk});
        std::memcpy(data, f.bytes.data() + at_, n);
        at_ += n;
        length = static_cast<SANE_Int>(n);
        return SANE_STATUS_GOOD;
    }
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

} // namespace tarvesh::sanedsm
