/*
 * Builds scratch folders, packed DIB blocks and decoded JPEG pixels for the scanner tests.
 * ScratchDir makes a uniquely named folder under the temporary folder and deletes it, contents and
 * all, when destroyed. makeDib fills in only the size, width, height, planes and bit count of its
 * 40-byte header and leaves every other header byte zero. decodeJpeg opens the file and passes it
 * to decodeInto, whose libjpeg error handler jumps back instead of exiting, so a bad file yields
 * an empty Decoded.
 */
#include "TestFiles.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

ScratchDir::ScratchDir() {
    std::random_device rd;
    // Two random numbers in the name make it unlikely that two tests pick the same folder.
    path_ = std::filesystem::temp_directory_path() /
            ("tarvesh-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> makeDib(int32_t width, int32_t height, uint16_t bits, uint32_t colours,
                             const std::vector<uint8_t> &pixels, uint8_t tableFill) {
    // With colours 2 the block starts as 48 bytes of tableFill, and the first 40 are then zeroed,
    // so only bytes 40..47 keep the fill.
    std::vector<uint8_t> block(40 + 4 * colours, tableFill);
    std::memset(block.data(), 0, 40);
    const uint32_t headerSize = 40;
    std::memcpy(&block[0], &headerSize, 4);
    std::memcpy(&block[4], &width, 4);
    std::memcpy(&block[8], &height, 4);
    const uint16_t planes = 1;
    std::memcpy(&block[12], &planes, 2);
    std::memcpy(&block[14], &bits, 2);
    block.insert(block.end(), pixels.begin(), pixels.end());
    return block;
}

namespace {
struct ErrorJump {
    // mgr must stay the first member, because onError casts the jpeg_error_mgr pointer that
    // libjpeg hands back into the whole ErrorJump to reach jump.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
void onError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorJump *>(cinfo->err)->jump, 1);
}

bool decodeInto(FILE *file, Decoded &out, std::vector<uint8_t> &pixels) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onError;
    // libjpeg calls error_exit on a fatal error, and onError longjmps back to this point, where
    // the decompressor is destroyed and false is returned.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.components = cinfo.output_components;
    pixels.resize(static_cast<size_t>(out.width) * out.height * out.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * out.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
} // namespace

Decoded decodeJpeg(const std::string &fileName) {
    Decoded out;
    FILE *file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr)
        return out;
    std::vector<uint8_t> pixels;
    // A failed decode may already have set width and height, so out is reset to keep components 0
    // as the sign of a non-JPEG file.
    if (!decodeInto(file, out, pixels))
        out = Decoded{};
    else
        out.pixels = std::move(pixels);
    std::fclose(file);
    return out;
}

std::vector<uint8_t> readFile(const std::string &fileName) {
    std::ifstream in(fileName, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
