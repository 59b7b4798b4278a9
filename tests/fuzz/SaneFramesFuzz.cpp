// Frames as a SANE device (or its backend) may send them: any parameters, bytes cut
// anywhere, frames ending early or failing. A picture the reader takes is whole:
// its block is a valid image of its size, or its rows are all there to read.
#include "FuzzTarget.h"

#include "DibImage.h"
#include "SaneFrames.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tarvesh;
using namespace tarvesh::sanedsm;

namespace {

class FuzzedFrames : public FrameInput {
public:
    explicit FuzzedFrames(radirivo::fuzz::Input &in) {
        const auto int16 = [&in] {
            return static_cast<SANE_Int>(static_cast<int16_t>(in.byte() | in.byte() << 8));
        };
        const unsigned frames = 1 + in.byte() % 3;
        for (unsigned i = 0; i < frames; ++i) {
            Frame f;
            const int format = static_cast<int>(in.byte() % 6); // 5 is none of SANE's
            std::memcpy(&f.params.format, &format, sizeof format);
            f.params.last_frame = in.byte() & 1 ? SANE_TRUE : SANE_FALSE;
            static const SANE_Int depths[] = {1, 8, 16, 8, 2, 0};
            f.params.depth = depths[in.byte() % 6];
            f.params.pixels_per_line = int16();
            f.params.bytes_per_line = int16();
            f.params.lines = int16();
            f.chunk = 1 + in.byte() % 97;
            static const SANE_Status ends[] = {SANE_STATUS_EOF, SANE_STATUS_EOF, SANE_STATUS_IO_ERROR,
                                               SANE_STATUS_CANCELLED, SANE_STATUS_JAMMED};
            f.end = ends[in.byte() % 5];
            const size_t length = std::min<size_t>(in.byte() | in.byte() << 8, 1u << 16);
            f.bytes = std::string(in.piece(255));
            // A frame longer than its piece repeats it, so a small input fills many rows.
            while (!f.bytes.empty() && f.bytes.size() < length)
                f.bytes += f.bytes.substr(0, length - f.bytes.size());
            frames_.push_back(std::move(f));
        }
    }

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
    struct Frame {
        SANE_Parameters params{};
        std::string bytes;
        size_t chunk = 1;
        SANE_Status end = SANE_STATUS_EOF;
    };
    std::vector<Frame> frames_;
    size_t frame_ = 0;
    size_t at_ = 0;
};

} // namespace

RADIRIVO_FUZZ_TARGET("sane_frame") {
    radirivo::fuzz::Input in(data, size);
    const Layout layout = in.byte() & 1 ? Layout::Strips : Layout::Dib;
    const double dpi = in.byte() * 4.0;
    FuzzedFrames frames(in);
    Picture picture;
    std::string why;
    const SANE_Status status = readPicture(frames, layout, dpi, picture, why);
    if (status != SANE_STATUS_GOOD) {
        RADIRIVO_FUZZ_CHECK(picture.empty());
        RADIRIVO_FUZZ_CHECK(status == SANE_STATUS_CANCELLED || !why.empty());
        return;
    }
    RADIRIVO_FUZZ_CHECK(!picture.empty() && picture.width() > 0 && picture.height() > 0);
    if (layout == Layout::Strips) {
        unsigned sum = 0;
        for (size_t y = 0; y < size_t(picture.height()); ++y)
            for (size_t x = 0; x < picture.rowBytes(); ++x)
                sum += picture.stripRow(y)[x];
        (void)sum;
        return;
    }
    const int32_t width = picture.width(), height = picture.height();
    gmem::Handle block = picture.take();
    const void *bytes = gmem::globalLock(block);
    image::DibView view;
    RADIRIVO_FUZZ_CHECK(image::parseDib(bytes, gmem::globalSize(block), view, &why));
    RADIRIVO_FUZZ_CHECK(view.width == width && view.height == height);
    gmem::globalUnlock(block);
    RADIRIVO_FUZZ_CHECK(gmem::globalFree(block) == nullptr);
}
