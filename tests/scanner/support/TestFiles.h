// Helpers shared by the scanner tests: scratch folders, DIB blocks, JPEG decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path &path() const { return path_; }
    std::string str(const std::string &name = "") const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A packed DIB: 40-byte header, `colours` table entries of `tableFill`, then `pixels`.
std::vector<uint8_t> makeDib(int32_t width, int32_t height, uint16_t bits, uint32_t colours,
                             const std::vector<uint8_t> &pixels, uint8_t tableFill = 0);

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<uint8_t> pixels; // rows top-down, RGB or grey
    int at(int x, int y, int c) const {
        return pixels[(static_cast<size_t>(y) * width + x) * components + c];
    }
};

// Decodes a JPEG file; components 0 when it is not one.
Decoded decodeJpeg(const std::string &fileName);

std::vector<uint8_t> readFile(const std::string &fileName);

} // namespace testsupport
