// Every fuzz target on every input saved for it: the seeds and each input that
// once found a fault, so a fault found by fuzzing stays found.
#include "FuzzTarget.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

namespace {

TEST(FuzzReplay, EveryTargetTakesItsSavedInputs) {
    const char *corpus = std::getenv("RADIRIVO_FUZZ_CORPUS");
    ASSERT_NE(corpus, nullptr) << "RADIRIVO_FUZZ_CORPUS is not set";
    ASSERT_FALSE(radirivo::fuzz::targets().empty());
    for (const radirivo::fuzz::Target &target : radirivo::fuzz::targets()) {
        SCOPED_TRACE(target.name);
        const fs::path folder = fs::path(corpus) / target.name;
        ASSERT_TRUE(fs::is_directory(folder)) << folder << " holds no inputs";
        int inputs = 0;
        for (const auto &entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            radirivo::fuzz::currentInput = entry.path().string();
            target.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            ++inputs;
        }
        radirivo::fuzz::currentInput.clear();
        EXPECT_GT(inputs, 0) << folder << " holds no inputs";
    }
}

} // namespace
