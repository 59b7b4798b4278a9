// Frames as a SANE device (or its backend) may send them: any parameters, bytes cut
// anywhere, frames ending early or failing. A picture the reader takes is whole:
// its block is a valid image of its size, or its rows are all there to read.
#include "FuzzTarget.h"

#include "DibImage.h"
#include "SaneFrames.h"
#include "ScriptedFrames.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tarvesh;
using namespace tarvesh::sanedsm;

namespace {

// The frames an input describes.
std::vector<ScriptedFrames::Frame> framesOf(radirivo::fuzz::Input &in) {
    const auto int16 = [&in] {
        return static_cast<SANE_Int>(static_cast<int16_t>(in.byte() | in.byte() << 8));
    };
    std::vector<ScriptedFrames::Frame> frames(1 + in.byte() % 3);
    for (ScriptedFrames::Frame &f : frames) {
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
        const std::string_view piece = in.piece(255);
        // A frame longer than its piece repeats it, so a small input fills many rows.
        while (!piece.empty() && f.bytes.size() < length)
            f.bytes.insert(f.bytes.end(), piece.begin(),
                           piece.begin() + std::min(piece.size(), length - f.bytes.size()));
        if (f.bytes.empty())
            f.bytes.assign(piece.begin(), piece.end());
    }
    return frames;
}

} // namespace

RADIRIVO_FUZZ_TARGET("sane_frame") {
    radirivo::fuzz::Input in(data, size);
    const Layout layout = in.byte() & 1 ? Layout::Strips : Layout::Dib;
    const double dpi = in.byte() * 4.0;
    ScriptedFrames frames(framesOf(in));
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
