// Native image blocks as a source may hand them over: a block the checks take has
// its colour table and every row inside it, and both encoders write it.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "DibImage.h"

#include <vector>

using namespace tarvesh::image;

RADIRIVO_FUZZ_TARGET("dib_image") {
    DibView view;
    std::string why;
    if (!parseDib(data, size, view, &why)) {
        RADIRIVO_FUZZ_CHECK(!why.empty());
        return;
    }
    RADIRIVO_FUZZ_CHECK(view.width > 0 && view.height > 0);
    RADIRIVO_FUZZ_CHECK(view.colourTableOffset + 4ull * view.colourCount <= size);
    RADIRIVO_FUZZ_CHECK(view.stride >= dibStride(uint32_t(view.width), view.bitsPerPixel));
    RADIRIVO_FUZZ_CHECK(view.pixelOffset + uint64_t(view.stride) * uint64_t(view.height) <= size);
    // Every byte of every row is read: one outside the block is the address sanitizer's.
    unsigned sum = 0;
    for (int32_t y = 0; y < view.height; ++y)
        for (size_t x = 0; x < view.stride; ++x)
            sum += view.row(y)[x];
    (void)sum;
    const std::string folder = radirivo::fuzz::plainScratchFolder();
    RADIRIVO_FUZZ_CHECK(writeBmp(folder + "/page.bmp", view));
    RADIRIVO_FUZZ_CHECK(writeJpeg(folder + "/page.jpg", view));
}
