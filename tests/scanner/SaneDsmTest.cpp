// The SANE source manager with SANE's own `test` backend, through a private
// configuration folder: a real feeder batch through the control, compared
// with what scanimage delivers for the same settings, and the memory and file
// mechanisms requested directly.
#include "SaneCalls.h"
#include "TestFiles.h"

#include <tarvesh.h>
#include <tarvesh/global_memory.h>
#include <tarvesh/twain_types.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tarvesh::twain;
namespace gmem = tarvesh::gmem;

namespace {

constexpr const char *kFeederOptions = "source=Automatic Document Feeder;test-picture=Color pattern";

// Unlisted devices: the pnm backend reads a picture file, and stays out of the
// list so that the test devices are the ones listed.
constexpr const char *kHiddenFileReaders = "hide pnm:0\nhide pnm:1\n";

// SANE reads its configuration folder once, so every test shares one.
class SaneEnvironment : public testing::Environment {
public:
    // Runs once before any test, since it is registered as a global environment. It writes a
    // dll.conf that enables only the test and pnm backends and a dll.aliases that hides the pnm
    // devices. It then points SANE at that folder, and the overwrite flag 1 replaces any
    // SANE_CONFIG_DIR inherited from the shell.
    void SetUp() override {
        dir = std::make_unique<testsupport::ScratchDir>();
        // The pnm backend has to be enabled, even though hidden, so that later tests can open
        // pnm:0 by name or list it under an alias.
        std::ofstream(dir->str("dll.conf")) << "test\npnm\n";
        std::ofstream(dir->str("dll.aliases")) << kHiddenFileReaders;
        setenv("SANE_CONFIG_DIR", dir->str().c_str(), 1);
    }
    // Deletes the scratch folder after the last test, when nothing reads the configuration any
    // more.
    void TearDown() override { dir.reset(); }
    std::unique_ptr<testsupport::ScratchDir> dir;
};

// AddGlobalTestEnvironment takes ownership of the environment. This constant exists only so that
// the registration happens during static initialisation, before the test runner calls SetUp.
[[maybe_unused]] testing::Environment *const kSaneEnvironment =
    testing::AddGlobalTestEnvironment(new SaneEnvironment);

// A picture as 8-bit samples, rows top-down, grey or red-green-blue.
struct Samples {
    // channels is 1 for grey and 3 for red-green-blue, so data holds width * height * channels
    // bytes. Every field stays zero when reading fails.
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;
};

// Reads a binary PNM as scanimage writes it (comments allowed in the header):
// P4 with 1 for black, P5 and P6 at 8 or 16 bits (16 keeps the high byte).
Samples readPnm(const std::string &fileName) {
    // An unreadable file or an unknown magic gives an empty Samples, and callers catch that
    // through their checks on height or on size.
    Samples out;
    std::ifstream in(fileName, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P4" && magic != "P5" && magic != "P6")
        return out;
    // Holds the width, the height and the maximum sample value. The maximum defaults to 1 because
    // P4 has no such field, so for P4 the loop reads only two numbers.
    int values[3] = {0, 0, 1};
    for (int i = 0; i < (magic == "P4" ? 2 : 3); ++i) {
        in >> std::ws;
        // A comment line may come before any header number, so whitespace and comment lines are
        // skipped before each of them.
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> values[i];
    }
    // Exactly one whitespace byte ends the header. It is consumed with get rather than std::ws,
    // because the first raster bytes may themselves have whitespace values.
    in.get();
    out.width = values[0];
    out.height = values[1];
    out.channels = magic == "P6" ? 3 : 1;
    const size_t samples = static_cast<size_t>(out.width) * out.height * out.channels;
    // Sets the bytes per row on file. P4 packs 8 pixels into a byte and rounds up, so a width of
    // 20 takes 3 bytes. A maximum above 255 takes two bytes per sample. Otherwise each sample
    // takes one byte.
    const size_t rowBytes = magic == "P4"     ? (static_cast<size_t>(out.width) + 7) / 8
                            : values[2] > 255 ? 2 * static_cast<size_t>(out.width) * out.channels
                                              : static_cast<size_t>(out.width) * out.channels;
    std::vector<uint8_t> raw(rowBytes * out.height);
    in.read(reinterpret_cast<char *>(raw.data()), static_cast<std::streamsize>(raw.size()));
    // A raster shorter than the header promises gives an empty result instead of a half-filled
    // picture.
    if (!in)
        return Samples{};
    out.data.resize(samples);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t *row = &raw[static_cast<size_t>(y) * rowBytes];
        uint8_t *dst = &out.data[static_cast<size_t>(y) * out.width * out.channels];
        // For P4 a set bit is black and becomes 0, and a clear bit becomes 255. For 16-bit files
        // the first byte of each big-endian pair, the high byte, is kept.
        for (int i = 0; i < out.width * out.channels; ++i)
            dst[i] = magic == "P4"     ? ((row[i / 8] & (0x80 >> (i % 8))) ? 0 : 255)
                     : values[2] > 255 ? row[2 * i]
                                       : row[i];
    }
    return out;
}

bool haveScanimage() {
    // command -v exits with 0 only when scanimage is found on the PATH. Its output is discarded.
    return std::system("command -v scanimage >/dev/null 2>&1") == 0;
}

// The file scanimage writes for the settings the control asks for.
std::string scanimageReference(const testsupport::ScratchDir &dir, int dpi, const std::string &format) {
    const std::string file = dir.str("reference." + format);
    // Uses the same device, feeder source and picture as kFeederOptions, in colour at the given
    // resolution. The file is overwritten on every call, and scanimage's messages are discarded.
    const std::string command = "scanimage -d test:0 --mode Color --resolution " + std::to_string(dpi) +
                                " --source 'Automatic Document Feeder' --test-picture 'Color pattern'"
                                " --format=" +
                                format + " > '" + file + "' 2>/dev/null";
    // On a non-zero exit this returns an empty name. readPnm then fails to open it and returns an
    // empty picture.
    return std::system(command.c_str()) == 0 ? file : std::string();
}

// scanimage's PNM of test:0 with the same SANE options ("name=value;...").
std::string scanimageWith(const testsupport::ScratchDir &dir, const std::string &options) {
    // Turns each pair into one quoted argument, so "mode=Gray;depth=1" becomes " '--mode=Gray'
    // '--depth=1'".
    std::string arguments;
    std::stringstream pairs(options);
    for (std::string pair; std::getline(pairs, pair, ';');)
        arguments += " '--" + pair + "'";
    const std::string file = dir.str("reference.pnm");
    const std::string command =
        "scanimage -d test:0" + arguments + " --format=pnm > '" + file + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? file : std::string();
}

// Gives the mean absolute difference per sample. For example, samples 10 and 13 differ by 3.
// Differing sizes or an empty reference give 1e9, so any threshold check fails.
double meanDifference(const testsupport::Decoded &image, const std::vector<uint8_t> &reference) {
    if (image.pixels.size() != reference.size() || reference.empty())
        return 1e9;
    double total = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        total += std::abs(static_cast<int>(image.pixels[i]) - static_cast<int>(reference[i]));
    return total / static_cast<double>(reference.size());
}

// The pixels of a native block as the source manager hands it over: bottom-up
// rows at 1 bit (index 0 black), 8-bit grey or 24-bit blue-green-red.
Samples dibSamples(gmem::Handle handle) {
    // Reads the header fields at the offsets of a BITMAPINFOHEADER: the width at byte 4, the
    // height at byte 8 and the bit count at byte 14. The block stays locked until the pixels have
    // been copied.
    Samples out;
    const auto *block = static_cast<const uint8_t *>(gmem::globalLock(handle));
    // If the lock fails, the result is an empty picture and there is nothing to unlock.
    if (block == nullptr)
        return out;
    int32_t height = 0;
    uint16_t bits = 0;
    std::memcpy(&out.width, block + 4, 4);
    std::memcpy(&height, block + 8, 4);
    std::memcpy(&bits, block + 14, 2);
    out.height = height;
    out.channels = bits == 24 ? 3 : 1;
    // Rounds each row up to a multiple of 4 bytes. A width of 20 gives 60 bytes at 24 bits, 20
    // bytes at 8 bits and 4 bytes at 1 bit.
    const size_t stride = ((static_cast<size_t>(out.width) * bits + 31) / 32) * 4;
    // Gives the offset of the pixels: a 40-byte header plus a 4-byte palette entry per colour.
    // That is 48 at 1 bit, 1064 at 8 bits and 40 at 24 bits.
    const size_t pixels = 40 + 4 * (bits == 1 ? 2 : bits == 8 ? 256 : 0);
    // Refuses a block smaller than its header implies, so the loop below never reads past the end.
    // The block is unlocked before returning.
    if (gmem::globalSize(handle) < pixels + stride * static_cast<size_t>(out.height)) {
        gmem::globalUnlock(handle);
        return Samples{};
    }
    for (int y = 0; y < out.height; ++y) {
        // Row y of the result comes from stored row height-1-y, which turns the bottom-up storage
        // into top-down rows.
        const uint8_t *row = block + pixels + static_cast<size_t>(out.height - 1 - y) * stride;
        for (int x = 0; x < out.width; ++x) {
            // A set bit becomes 255, because palette index 1 is white. The palette itself is not
            // read.
            if (bits == 1)
                out.data.push_back((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0);
            else if (bits == 8)
                out.data.push_back(row[x]);
            else
                out.data.insert(out.data.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    // Only the lock is released here. Freeing the handle is left to the caller.
    gmem::globalUnlock(handle);
    return out;
}

// Collects one name per ImageDone call and one block per call that passed a native image. The two
// vectors can therefore differ in length.
struct Events {
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> blocks; // copies of native images
};

// Serves as the ImageDone handler. A null file name is stored as an empty string, so native
// transfers leave only empty names. The copy size assumes a 24-bit block with a 40-byte header and
// no palette. For 944 x 1181 that is 40 + 2832 * 1181 = 3344632 bytes.
void record(void *context, const char *szFilename, void *NativeFile) {
    auto *events = static_cast<Events *>(context);
    events->names.push_back(szFilename != nullptr ? szFilename : "");
    if (NativeFile != nullptr) {
        const auto *block = static_cast<const uint8_t *>(NativeFile);
        int32_t width = 0, height = 0;
        std::memcpy(&width, block + 4, 4);
        std::memcpy(&height, block + 8, 4);
        const size_t size =
            40 + ((static_cast<size_t>(width) * 24 + 31) / 32) * 4 * static_cast<size_t>(height);
        // Keeps a copy, so the block can be inspected after the acquisition has returned.
        events->blocks.emplace_back(block, block + size);
    }
}

class SaneDsm : public testing::Test {
protected:
    // Runs before each test. It points the control at the SANE source manager and restores the
    // feeder options that earlier tests may have replaced. It also clears any default device, so
    // that selection falls back to the device listing.
    void SetUp() override {
        setenv("TARVESH_DSM", SANE_DSM_PATH, 1);
        setenv("TARVESH_SANE_OPTIONS", kFeederOptions, 1);
        unsetenv("TARVESH_SANE_DEVICE");
    }

    // Creates a control, opens `source` and acquires one batch.
    std::string acquire(int32_t mode, const std::string &source = "test:0", int32_t start = 1) {
        // Steps run in this order: handler, window, transfer mode, image path and source, then the
        // acquisition, and teardown afterwards. Transfer mode 0 gives files and 1 gives native
        // blocks.
        Tarvesh *t = Tarvesh_Create();
        Tarvesh_SetImageDoneHandler(t, record, &events);
        Tarvesh_CreateWindow(t, nullptr);
        Tarvesh_SetTransfersMode(t, mode);
        // With the prefix "page-" and start 1, the files are named page-1.jpg, page-2.jpg and so
        // on.
        Tarvesh_SetImagePath(t, dir.str("page-").c_str());
        char *selected = Tarvesh_SelectSource(t, source.c_str());
        // Copies the selected name before it is freed, because it is returned after the control
        // has been released.
        const std::string name = selected;
        Tarvesh_FreeString(selected);
        EXPECT_EQ(Tarvesh_AcquireImage(t, start), 0);
        Tarvesh_DestroyWindow(t);
        Tarvesh_Release(t);
        return name;
    }

    // Gives each test a fresh folder for its pages and references.
    testsupport::ScratchDir dir;
    Events events;
};

TEST_F(SaneDsm, FeederBatchBecomesTenJpegFilesLikeScanimagePages) {
    EXPECT_EQ(acquire(0), "test:0");
    // The message explains the expected count: the test feeder holds 10 sheets, so the batch gives
    // 10 pages.
    ASSERT_EQ(events.names.size(), 10u) << "the test feeder holds 10 sheets";
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(events.names[n - 1], dir.str("page-" + std::to_string(n) + ".jpg"));
    std::vector<testsupport::Decoded> pages;
    for (const std::string &name : events.names) {
        pages.push_back(testsupport::decodeJpeg(name));
        // 80 x 100 mm at 300 dpi.
        EXPECT_EQ(pages.back().width, 944) << name;
        // 100 mm / 25.4 * 300 = 1181.1 and 80 mm gives 944.9, so both sizes are truncated rather
        // than rounded.
        EXPECT_EQ(pages.back().height, 1181) << name;
        EXPECT_EQ(pages.back().components, 3) << name;
    }
    // The size checks above run even without scanimage; only the pixel comparison needs it.
    if (!haveScanimage())
        GTEST_SKIP() << "scanimage is not installed";
    // scanimage's own JPEG of the same page, with the same encoder defaults.
    const testsupport::Decoded reference = testsupport::decodeJpeg(scanimageReference(dir, 300, "jpeg"));
    ASSERT_EQ(reference.width, 944);
    ASSERT_EQ(reference.height, 1181);
    // Only the first and last pages are compared with the one reference page. A mean below 1.0 per
    // sample allows for small differences in the JPEG encoding.
    for (int i : {0, 9})
        EXPECT_LT(meanDifference(pages[i], reference.pixels), 1.0) << "page " << i + 1;
    // A page upside down would be far off.
    testsupport::Decoded flipped = pages[0];
    for (int y = 0; y < flipped.height; ++y)
        std::memcpy(&flipped.pixels[static_cast<size_t>(y) * 944 * 3],
                    &pages[0].pixels[static_cast<size_t>(flipped.height - 1 - y) * 944 * 3], 944 * 3);
    // The flipped page must differ by more than 20, which shows that the comparison above can
    // detect a wrong row order.
    EXPECT_GT(meanDifference(flipped, reference.pixels), 20.0);
}

TEST_F(SaneDsm, NativeModeHandsOverBottomUpBlocksOfTheExactPixels) {
    // Mode 1 makes ImageDone receive native blocks instead of file names.
    acquire(1);
    ASSERT_EQ(events.blocks.size(), 10u);
    // In native mode every name is empty, because record turns the null file name into an empty
    // string.
    EXPECT_THAT(events.names, testing::Each(std::string()));
    const std::vector<uint8_t> &block = events.blocks.front();
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    std::memcpy(&width, &block[4], 4);
    std::memcpy(&height, &block[8], 4);
    std::memcpy(&bits, &block[14], 2);
    EXPECT_EQ(width, 944);
    // A positive height in the header means the rows are stored bottom-up.
    EXPECT_EQ(height, 1181) << "positive height: rows bottom-up";
    EXPECT_EQ(bits, 24);
    if (!haveScanimage())
        GTEST_SKIP() << "scanimage is not installed";
    const Samples reference = readPnm(scanimageReference(dir, 300, "pnm"));
    ASSERT_EQ(reference.height, 1181);
    // 944 * 24 bits gives 2832 bytes, already a multiple of 4, so the rows carry no padding.
    const size_t stride = ((944 * 24 + 31) / 32) * 4;
    // Checks the top, middle and bottom rows. Stored row 1180 - y holds picture row y.
    for (int y : {0, 590, 1180}) {
        const uint8_t *stored = &block[40 + static_cast<size_t>(1180 - y) * stride];
        const uint8_t *expected = &reference.data[static_cast<size_t>(y) * 944 * 3];
        int mismatches = 0;
        // Blue-green-red in the block is matched against red-green-blue in the reference. A pixel
        // counts once if any of its channels differs.
        for (int x = 0; x < 944; ++x)
            mismatches += stored[3 * x] != expected[3 * x + 2] || stored[3 * x + 1] != expected[3 * x + 1] ||
                          stored[3 * x + 2] != expected[3 * x];
        EXPECT_EQ(mismatches, 0) << "row " << y;
    }
}

TEST_F(SaneDsm, FlatbedGivesOnePagePerAcquisition) {
    // These options replace the feeder options entirely. The source option is then never sent, the
    // device keeps its default source, and a single page results.
    setenv("TARVESH_SANE_OPTIONS", "test-picture=Grid", 1);
    acquire(0);
    EXPECT_EQ(events.names.size(), 1u);
}

TEST_F(SaneDsm, BadOptionPairsAreReportedAndSkipped) {
    // The options include a pair without '=', an unknown option, an empty pair and a value the
    // option rejects. Each checked message quotes the pair it is about.
    setenv("TARVESH_SANE_OPTIONS",
           "no-equals-sign;bogus-option=1;source=Automatic Document Feeder;;mode=Sepia", 1);
    testing::internal::CaptureStderr();
    acquire(0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, testing::HasSubstr("\"no-equals-sign\": expected name=value"));
    EXPECT_THAT(errors, testing::HasSubstr("\"bogus-option=1\": no such option"));
    EXPECT_THAT(errors, testing::HasSubstr("\"mode=Sepia\""));
    // A bad pair does not stop the later pairs from being applied.
    EXPECT_EQ(events.names.size(), 10u) << "the good pair still selects the feeder";
}

TEST_F(SaneDsm, DefaultSourceComesFromTheEnvironment) {
    setenv("TARVESH_SANE_DEVICE", "test:1", 1);
    // With an empty source name, the device named in TARVESH_SANE_DEVICE is opened.
    EXPECT_EQ(acquire(0, ""), "test:1");
    unsetenv("TARVESH_SANE_DEVICE");
    // The events are reset between acquisitions, because record only appends.
    events = {};
    EXPECT_EQ(acquire(0, ""), "test:0") << "otherwise the first device listed";
    events = {};
    // A name that matches no device opens the last device in the listing, which here is test:1.
    EXPECT_EQ(acquire(0, "no such scanner"), "test:1") << "no match opens the last device listed";
}

// Direct requests to the source manager, for the mechanisms the control's
// configuration never selects.
class DirectDsm : public testing::Test {
protected:
    // Opens the manager and then test:0 through DSM_Entry, in that order. A failed ASSERT here
    // skips the test body. TearDown still runs and checks entry before closing anything.
    void SetUp() override {
        setenv("TARVESH_SANE_OPTIONS", "test-picture=Color pattern", 1);
        // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails
        // here instead of during a request. RTLD_NODELETE keeps it mapped even if it is closed.
        handle = dlopen(SANE_DSM_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(handle, nullptr);
        entry = reinterpret_cast<DSMENTRYPROC>(dlsym(handle, "DSM_Entry"));
        ASSERT_NE(entry, nullptr);
        app.ProtocolMajor = 1;
        app.ProtocolMinor = 9;
        // With no destination identity, the request goes to the manager itself. The window pointer
        // is a null parent.
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window), TWRC_SUCCESS);
        // The product name picks the SANE device to open. A successful open must assign a non-zero
        // Id.
        std::strcpy(source.ProductName, "test:0");
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        ASSERT_NE(source.Id, 0u);
    }
    // Closes the source and then the manager, the reverse of SetUp.
    void TearDown() override {
        if (entry == nullptr)
            return;
        EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
        EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window), TWRC_SUCCESS);
    }

    // Wraps a single value in a global memory handle, sends MSG_SET and frees the handle whatever
    // the result. For TWTY_FIX32, an item of 75 on a little-endian machine lands in the Whole
    // field with Frac 0, which means 75.0.
    TW_UINT16 set(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item) {
        const TW_ONEVALUE v{type, item};
        gmem::Handle h = gmem::globalAllocCopy(&v, sizeof v);
        TW_CAPABILITY c{cap, TWON_ONEVALUE, h};
        const TW_UINT16 rc = entry(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        gmem::globalFree(h);
        return rc;
    }

    TW_UINT32 current(TW_UINT16 cap) {
        // The source allocates hContainer. This helper frees it after copying the value out.
        TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
        if (entry(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &c) != TWRC_SUCCESS)
            return 0xDEAD;
        // A TW_ONEVALUE of 2 type bytes plus a 4-byte item is expected to fill exactly 6 bytes.
        EXPECT_EQ(gmem::globalSize(c.hContainer), 6u);
        TW_ONEVALUE v;
        std::memcpy(&v, gmem::globalLock(c.hContainer), sizeof(v));
        gmem::globalUnlock(c.hContainer);
        gmem::globalFree(c.hContainer);
        return v.Item;
    }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void *data) {
        // Addresses the currently open source. After a reopen this means the new identity.
        return entry(&app, &source, dg, dat, msg, data);
    }

    // Closes the source and opens the device by name again with these SANE options.
    void reopen(const std::string &device, const std::string &options) {
        // Options are only taken when a device is opened, so they can only be changed by closing
        // and reopening.
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
        setenv("TARVESH_SANE_OPTIONS", options.c_str(), 1);
        // Clears the old identity, including its Id, so that the manager assigns a fresh one.
        source = TW_IDENTITY{};
        std::strcpy(source.ProductName, device.c_str());
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    }

    TW_UINT16 condition() {
        // Asks the manager with no destination, which returns the condition code of the last
        // request that failed.
        TW_STATUS status{};
        EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }

    TW_UINT16 endTransfer(TW_UINT16 &count) {
        TW_PENDINGXFERS pending{};
        // Returns the manager's code and, through count, the number of sheets still pending.
        const TW_UINT16 rc = call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        count = pending.Count;
        return rc;
    }

    // This handle is never passed to dlclose.
    void *handle = nullptr;
    DSMENTRYPROC entry = nullptr;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    // Stays null, so MSG_OPENDSM and MSG_CLOSEDSM get a null parent window.
    void *window = nullptr;
    testsupport::ScratchDir dir;
};

TEST_F(DirectDsm, MemoryTransferDeliversStripsOfTheWholePage) {
    ASSERT_EQ(set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    // 75 dpi keeps the page small: 236 pixels across.
    ASSERT_EQ(set(ICAP_XRESOLUTION, TWTY_FIX32, 75), TWRC_SUCCESS);
    EXPECT_EQ(current(ICAP_XFERMECH), TWSX_MEMORY);
    // A capability code that the SANE source does not handle must fail instead of being stored.
    EXPECT_EQ(set(0x9200, TWTY_BOOL, 1), TWRC_FAILURE) << "custom capabilities are not the SANE source's";
    // Requests no user interface, no modal dialog and no window handle.
    TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_SETUPMEMXFER setup{};
    // The Preferred size returned here becomes the size of the buffer that receives each strip.
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // 80 mm / 25.4 * 75 = 236.2, which truncates to 236. The unary plus passes a copy of the field
    // rather than a reference to it.
    EXPECT_EQ(+info.ImageWidth, 236); // 80 mm at 75 dpi
    EXPECT_EQ(+info.BitsPerPixel, 24);

    std::vector<uint8_t> buffer(setup.Preferred);
    std::vector<uint8_t> page;
    TW_IMAGEMEMXFER block{};
    // The application owns this buffer and passes it by pointer. The same buffer is reused for
    // every strip, so each strip is copied out before the next request.
    block.Memory = {TWMF_APPOWNS | TWMF_POINTER, setup.Preferred, buffer.data()};
    TW_UINT16 rc = TWRC_SUCCESS;
    int strips = 0;
    // Strips keep coming while the result is TWRC_SUCCESS. The last strip arrives together with
    // TWRC_XFERDONE and is appended as well.
    while (rc == TWRC_SUCCESS) {
        rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        // Each strip must start at the row reached so far. A row is 236 * 3 = 708 bytes, so every
        // strip holds whole rows.
        EXPECT_EQ(+block.YOffset, static_cast<TW_UINT32>(page.size() / (236 * 3)));
        page.insert(page.end(), buffer.begin(), buffer.begin() + block.BytesWritten);
        ++strips;
    }
    EXPECT_GT(strips, 1);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0) << "a flatbed has one page";
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

    if (!haveScanimage())
        GTEST_SKIP() << "scanimage is not installed";
    const Samples reference = readPnm(scanimageReference(dir, 75, "pnm"));
    // The comparison is exact because memory strips, unlike native blocks, carry no row padding
    // and keep red-green-blue order.
    EXPECT_EQ(page, reference.data) << "memory strips carry the rows top-down as scanned";
}

TEST_F(DirectDsm, FileTransferWritesTheNamedJpegFile) {
    ASSERT_EQ(set(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
    ASSERT_EQ(set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(set(ICAP_XRESOLUTION, TWTY_FIX32, 75), TWRC_SUCCESS);
    TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_SETUPFILEXFER setup{};
    const std::string name = dir.str("direct.jpg");
    // The file name and the JFIF format have to be set before the transfer, which takes no data
    // pointer.
    std::strcpy(setup.FileName, name.c_str());
    setup.Format = TWFF_JFIF;
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // A single file transfer returns TWRC_XFERDONE once the whole page has been written.
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    const testsupport::Decoded d = testsupport::decodeJpeg(name);
    EXPECT_EQ(d.width, 236);
    EXPECT_EQ(d.components, 1) << "grey pages give grey files";
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
}

TEST_F(DirectDsm, FeederBatchEndedEarlyDropsTheSheetAlreadyStarted) {
    ASSERT_EQ(set(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(current(CAP_FEEDERENABLED), 1u);
    ASSERT_EQ(set(ICAP_XRESOLUTION, TWTY_FIX32, 50), TWRC_SUCCESS);
    TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
    // Transfers one sheet as a native block and frees it at once. Only the result code matters
    // here.
    const auto takeSheet = [&] {
        TW_HANDLE image = nullptr;
        const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image);
        gmem::globalFree(image);
        return rc;
    };
    TW_PENDINGXFERS pending{};
    int sheets = 0;
    // Each of the two batches takes three sheets and then disables the source while more sheets
    // are pending.
    for (int batch = 0; batch < 2; ++batch) {
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        // Three sheets, then the batch is ended while the fourth is being read.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(takeSheet(), TWRC_XFERDONE);
            ++sheets;
            ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
            // A non-zero count means a further sheet is pending, so the fourth sheet is under way
            // when the batch ends.
            EXPECT_NE(+pending.Count, 0);
        }
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    }
    // The feeder holds 10 sheets: 6 were taken and 2 started but dropped.
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // 10 sheets - 6 taken - 2 dropped leaves 2, so the final batch runs until the count reaches 0
    // and the total is 8.
    do {
        ASSERT_EQ(takeSheet(), TWRC_XFERDONE);
        ++sheets;
        ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    } while (pending.Count != 0);
    EXPECT_EQ(sheets, 8);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
}

TEST_F(DirectDsm, LineArtComesAsOneBitBlocksWithBlackAtIndexZero) {
    // The test device has no line-art mode: grey at one bit stands in for it.
    ASSERT_EQ(set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    ASSERT_EQ(set(ICAP_XRESOLUTION, TWTY_FIX32, 50), TWRC_SUCCESS);
    EXPECT_EQ(current(ICAP_PIXELTYPE), TWPT_BW);
    // Switching back to grey also has to be reflected in the current pixel type.
    ASSERT_EQ(set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    EXPECT_EQ(current(ICAP_PIXELTYPE), TWPT_GRAY) << "grey sets the depth back to 8 bits";
    TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
    // The test device ignores picture changes once a scan has started, so each
    // picture gets its own enable.
    for (const auto &[picture, expected] : {std::pair{"Solid black", 0x00}, std::pair{"Solid white", 0xFF}}) {
        SCOPED_TRACE(picture);
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
        setenv("TARVESH_SANE_OPTIONS", (std::string("test-picture=") + picture).c_str(), 1);
        std::strcpy(source.ProductName, "test:0");
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        ASSERT_EQ(set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
        ASSERT_EQ(set(ICAP_XRESOLUTION, TWTY_FIX32, 50), TWRC_SUCCESS);
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        TW_HANDLE image = nullptr;
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_XFERDONE);
        const auto *block = static_cast<const uint8_t *>(gmem::globalLock(image));
        uint16_t bits = 0;
        std::memcpy(&bits, block + 14, 2);
        EXPECT_EQ(bits, 1);
        // Palette entries start at byte 40 in blue-green-red-reserved order. Byte 44 is the blue
        // of entry 1.
        EXPECT_EQ(block[40 + 4], 255) << "index 1 is white";
        // The pixels start at 40 + 2 * 4 = 48. That first byte holds the first 8 pixels of the
        // bottom row: all black gives 0x00 and all white gives 0xFF.
        EXPECT_EQ(block[48], expected) << "first pixels of the bottom row";
        gmem::globalUnlock(image);
        gmem::globalFree(image);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    }
}

TEST_F(DirectDsm, RequestsOutOfOrderAreRefused) {
    TW_HANDLE image = nullptr;
    // Without MSG_ENABLEDS the transfer fails and leaves the handle untouched.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_FAILURE) << "not enabled";
    EXPECT_EQ(image, nullptr);
    TW_IDENTITY stranger{};
    // Adding 100 gives an Id that no open source uses. The manager then refuses the request and
    // reports TWCC_BADDEST as its condition code.
    stranger.Id = source.Id + 100;
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(entry(&app, &stranger, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    TW_STATUS status{};
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_BADDEST);
}

TEST_F(DirectDsm, SecondOpenOfTheManagerIsRefusedAndTheFirstKeepsItsSource) {
    const TW_UINT32 id = app.Id;
    // The identity already holds the Id of the open connection, so a second open must fail and
    // leave that Id unchanged.
    EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window), TWRC_FAILURE);
    EXPECT_EQ(app.Id, id) << "no second connection is handed out";
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    // The refusal must not disturb the first connection: its source still reports the default
    // native mechanism.
    EXPECT_EQ(current(ICAP_XFERMECH), TWSX_NATIVE) << "the open source still answers";
}

// A picture file whose header promises more rows than it holds, as a feeder
// that detects the page length delivers a sheet shorter than announced.
std::vector<uint8_t> writeShortPicture(const std::string &fileName, int width, int announced, int rows) {
    // Writes only rows * width * 3 bytes after a header announcing `announced` rows. i * 7 % 251
    // gives bytes that vary, so misplaced rows would show. The pixels written are returned
    // top-down in red-green-blue order.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * rows * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    std::ofstream out(fileName, std::ios::binary);
    out << "P6\n" << width << ' ' << announced << "\n255\n";
    out.write(reinterpret_cast<const char *>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return pixels;
}

TEST_F(DirectDsm, FrameThatEndsEarlyKeepsTheRowsThatArrived) {
    // For a 20 x 30 header with 10 rows, 600 bytes are written instead of 1800.
    const std::vector<uint8_t> arrived = writeShortPicture(dir.str("short.ppm"), 20, 30, 10);
    // The pnm backend reads this file as its picture.
    reopen("pnm:0", "filename=" + dir.str("short.ppm"));
    TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
    TW_UINT16 count = 0;

    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_HANDLE image = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_XFERDONE);
    const Samples native = dibSamples(image);
    gmem::globalFree(image);
    // The block must be exactly as tall as the rows that arrived, with no padding rows for the
    // other 20.
    EXPECT_EQ(native.height, 10);
    EXPECT_EQ(native.data, arrived);
    ASSERT_EQ(endTransfer(count), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

    // The same device is transferred again, this time in strips, so both mechanisms see the short
    // page.
    ASSERT_EQ(set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    std::vector<uint8_t> buffer(1024), strips;
    TW_IMAGEMEMXFER block{};
    // 1024 bytes holds more than the 600 bytes of the page. The loop still ends only on a code
    // other than TWRC_SUCCESS.
    block.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
    TW_UINT16 rc = TWRC_SUCCESS;
    while (rc == TWRC_SUCCESS) {
        rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        strips.insert(strips.end(), buffer.begin(), buffer.begin() + block.BytesWritten);
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(strips, arrived);
    ASSERT_EQ(endTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
}

TEST_F(DirectDsm, SheetThatFailsOrIsCancelledEndsTheBatch) {
    // Each status name is passed as the read result through the test backend's read-return-value
    // option. A jam or an I/O error must give TWRC_FAILURE, and a cancel must give TWRC_CANCEL.
    const std::vector<std::pair<const char *, TW_UINT16>> cases = {
        {"SANE_STATUS_JAMMED", TWRC_FAILURE},
        {"SANE_STATUS_IO_ERROR", TWRC_FAILURE},
        {"SANE_STATUS_CANCELLED", TWRC_CANCEL},
    };
    for (const auto &[status, expected] : cases) {
        SCOPED_TRACE(status);
        // 25 dpi keeps each failed scan short. The feeder source makes more sheets possible, so
        // that ending the batch means something.
        reopen("test:0",
               std::string("source=Automatic Document Feeder;resolution=25;read-return-value=") + status);
        TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
        sanecalls::reset();
        // The test device hides its options until a failed scan is cancelled,
        // which would end the batch by chance; other devices do not.
        sanecalls::answerOptionReadsDuringScans(true);
        ASSERT_EQ(current(CAP_FEEDERENABLED), 1u);
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        TW_HANDLE image = nullptr;
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), expected);
        EXPECT_EQ(image, nullptr);
        // Starts non-zero, so the check below shows that endTransfer actually wrote 0.
        TW_UINT16 count = 0xBEEF;
        ASSERT_EQ(endTransfer(count), TWRC_SUCCESS);
        EXPECT_EQ(count, 0) << "no further sheet is fed";
        // Exactly one start may be recorded: the failure must stop any read-ahead of the next
        // sheet.
        EXPECT_EQ(sanecalls::record().starts, 1);
        EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        sanecalls::reset();
    }
}

// Checks one frame format per row: the expected bits in the block and, optionally, other options
// for scanimage. 16-bit samples come out as 8-bit grey or 24-bit colour.
TEST_F(DirectDsm, EveryFrameFormatGivesTheImageScanimageSees) {
    struct Format {
        const char *options;
        uint16_t bits;
        const char *reference = nullptr; // scanimage's options, when not the same
    };
    // The test device keeps its settings from one open to the next, so each
    // row sets all that it depends on.
    const std::vector<Format> formats = {
        {"mode=Gray;depth=1;hand-scanner=no", 1},
        {"mode=Gray;depth=8;hand-scanner=no", 8},
        {"mode=Gray;depth=16;hand-scanner=no", 8},
        {"mode=Color;depth=8;three-pass=no;hand-scanner=no", 24},
        {"mode=Color;depth=16;three-pass=no;hand-scanner=no", 24},
        {"mode=Color;depth=8;three-pass=yes;three-pass-order=RGB;hand-scanner=no", 24},
        // scanimage takes three passes at 8 bits only; they give the one-pass picture.
        {"mode=Color;depth=16;three-pass=yes;three-pass-order=BGR;hand-scanner=no", 24,
         "mode=Color;depth=16;three-pass=no;hand-scanner=no"},
        {"mode=Color;depth=8;three-pass=no;hand-scanner=yes", 24},
        {"mode=Gray;depth=1;hand-scanner=yes", 1},
    };
    for (const Format &f : formats) {
        SCOPED_TRACE(f.options);
        // Appended to every row. 25 dpi keeps the frames small, and the picture matches the one
        // scanimage is given.
        const std::string common = ";resolution=25;test-picture=Color pattern";
        const std::string options = f.options + common;
        reopen("test:0", options);
        TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        TW_IMAGEINFO info{};
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        // The image information, asked for before the transfer, has to announce the same depth
        // that the block then carries.
        EXPECT_EQ(info.BitsPerPixel, f.bits) << "the image information tells what the block will hold";
        TW_HANDLE image = nullptr;
        // On failure the manager's condition code is printed alongside.
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_XFERDONE) << condition();
        uint16_t bits = 0;
        std::memcpy(&bits, static_cast<const uint8_t *>(gmem::globalLock(image)) + 14, 2);
        gmem::globalUnlock(image);
        EXPECT_EQ(bits, f.bits);
        const Samples got = dibSamples(image);
        gmem::globalFree(image);
        TW_UINT16 count = 0;
        EXPECT_EQ(endTransfer(count), TWRC_SUCCESS);
        EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        // Without scanimage only the depth checks run for each format.
        if (!haveScanimage())
            continue;
        const Samples reference =
            readPnm(scanimageWith(dir, f.reference != nullptr ? f.reference + common : options));
        ASSERT_GT(reference.height, 0);
        EXPECT_EQ(got.width, reference.width);
        EXPECT_EQ(got.height, reference.height);
        EXPECT_EQ(got.channels, reference.channels);
        // Both sides are top-down. At 1 bit both give 0 for black and 255 for white, so equal
        // bytes mean equal pictures.
        EXPECT_TRUE(got.data == reference.data) << "pixels differ from scanimage's";
    }
}

TEST_F(DirectDsm, ColourAtOneBitIsRefusedWithAReason) {
    reopen("test:0", "mode=Color;depth=1;resolution=25");
    TW_USERINTERFACE ui{TW_FALSE, TW_FALSE, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_HANDLE image = nullptr;
    testing::internal::CaptureStderr();
    // A colour mode at 1 bit is refused when the transfer starts, with TWCC_BADVALUE and a message
    // on stderr that names the device.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_FAILURE);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    EXPECT_THAT(errors, testing::HasSubstr("tarvesh-sane-dsm: test:0: "));
    EXPECT_THAT(errors, testing::HasSubstr("1 bit"));
    TW_UINT16 count = 0;
    // After the refusal no sheet is pending.
    EXPECT_EQ(endTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
}

TEST_F(DirectDsm, IdentitiesOpenTheDeviceTheyWereListedFor) {
    // Alike in their first 33 bytes, all that a TW_STR32 keeps.
    const std::string west = "Office scanner on the second floor, west wing";
    const std::string east = "Office scanner on the second floor, east wing";
    // Closes the manager, rewrites dll.aliases and opens the manager again, so that SANE starts
    // afresh with the new aliases.
    const auto reconnect = [&](const std::string &aliases) {
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window), TWRC_SUCCESS);
        // SANE reads its aliases when it starts, which the last connection's close allows.
        std::ofstream(std::string(std::getenv("SANE_CONFIG_DIR")) + "/dll.aliases") << aliases;
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window), TWRC_SUCCESS);
    };
    // The source is closed first so that the manager can close completely.
    ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    reconnect("alias \"" + west + "\" pnm:0\nalias \"" + east + "\" pnm:1\n");
    std::vector<TW_IDENTITY> listed;
    TW_IDENTITY id{};
    // Keeps only the listed identities whose truncated product name matches. Both aliases must
    // appear once each.
    for (TW_UINT16 rc = entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id))
        if (str32(id.ProductName) == west.substr(0, 33))
            listed.push_back(id);
    ASSERT_EQ(listed.size(), 2u);
    // The two Ids must differ, even though the product names are equal.
    EXPECT_NE(listed[0].Id, listed[1].Id);

    sanecalls::reset();
    // Opening each listed identity must reach its own device, in listing order.
    for (TW_IDENTITY &each : listed) {
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &each), TWRC_SUCCESS);
        EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &each), TWRC_SUCCESS);
    }
    for (const std::string &wanted : {west, east}) {
        setenv("TARVESH_SANE_DEVICE", wanted.c_str(), 1);
        // GETDEFAULT resolves the full name held in TARVESH_SANE_DEVICE, which is longer than a
        // TW_STR32 can hold.
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
        ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
        EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
    }
    unsetenv("TARVESH_SANE_DEVICE");
    // Four opens are expected: two through the listed identities and two through the default, each
    // pair in west-then-east order.
    EXPECT_THAT(sanecalls::record().opened, testing::ElementsAre(west, east, west, east));

    // Restores the hidden pnm aliases and reopens test:0, so that TearDown's closing requests
    // succeed.
    reconnect(kHiddenFileReaders);
    source = TW_IDENTITY{};
    std::strcpy(source.ProductName, "test:0");
    ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
}

// The source is selected before CreateWindow here, the reverse of acquire's order.
TEST_F(SaneDsm, SelectionBeforeTheWindowKeepsItsOneConnection) {
    sanecalls::reset();
    Tarvesh *t = Tarvesh_Create();
    Tarvesh_SetImageDoneHandler(t, record, &events);
    Tarvesh_SetImagePath(t, dir.str("early-").c_str());
    char *selected = Tarvesh_SelectSource(t, "test:0");
    EXPECT_STREQ(selected, "test:0");
    Tarvesh_FreeString(selected);
    Tarvesh_CreateWindow(t, nullptr);
    Tarvesh_AcquireImage(t, 1);
    Tarvesh_DestroyWindow(t);
    Tarvesh_Release(t);
    EXPECT_EQ(events.names.size(), 10u) << "the source selected first still scans";
    const sanecalls::Record calls = sanecalls::record();
    // Equal open and close counts show that the early selection did not leave an extra device
    // open.
    EXPECT_EQ(calls.opens, calls.closes) << "no device is left open";
}

std::string run(const std::string &command) {
    std::string output;
    // Captures only standard output. Standard error goes to the terminal, and a failed popen gives
    // an empty string.
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

TEST_F(SaneDsm, SaneIsNeverCalledFromTwoThreadsAtOnce) {
    // Two hosts on threads of their own, each listing the sources from inside
    // ImageDone while the source reads the next sheet ahead.
    struct Host {
        const char *device;
        Tarvesh *control = nullptr;
        int images = 0;
    };
    // This lambda hides the file-level run inside this test. It drives one control through a whole
    // native-mode acquisition.
    const auto run = [](Host &host) {
        host.control = Tarvesh_Create();
        Tarvesh_SetImageDoneHandler(
            host.control,
            [](void *context, const char *, void *) {
                auto *h = static_cast<Host *>(context);
                ++h->images;
                // Lists the sources from inside ImageDone, so SANE is called while the source may
                // still be reading the next sheet.
                Tarvesh_FreeString(Tarvesh_ListSources(h->control));
            },
            &host);
        Tarvesh_CreateWindow(host.control, nullptr);
        Tarvesh_SetTransfersMode(host.control, 1);
        Tarvesh_FreeString(Tarvesh_SelectSource(host.control, host.device));
        Tarvesh_AcquireImage(host.control, 1);
        Tarvesh_DestroyWindow(host.control);
        Tarvesh_Release(host.control);
    };
    sanecalls::reset();
    Host first{"test:0"}, second{"test:1"};
    // The two controls acquire at the same time, test:1 on a second thread and test:0 on this one.
    std::thread other([&] { run(second); });
    run(first);
    other.join();
    EXPECT_EQ(first.images, 10);
    EXPECT_EQ(second.images, 10);
    // The record must show no two SANE calls overlapping in time.
    EXPECT_EQ(sanecalls::record().overlaps, 0);
}

TEST_F(SaneDsm, HostFindsTheSourceManagerBesideTheLibrary) {
    // Without TARVESH_DSM the tool has to find the source manager by itself.
    unsetenv("TARVESH_DSM");
    const std::string scan = TARVESH_SCAN_PATH;
    EXPECT_THAT(run(scan + " --help"), testing::HasSubstr("Usage: tarvesh-scan"));
    EXPECT_THAT(run(scan + " --list"), testing::HasSubstr("test:0\ntest:1\n"));
    EXPECT_THAT(run(scan + " --about"), testing::HasSubstr("Tarvesh Control 1.0 版"));
    const std::string out =
        run(scan + " --acquire --source test:0 --mode 0 --start 3 --path '" + dir.str("h") + "'");
    EXPECT_THAT(out, testing::HasSubstr("Source: test:0\n"));
    EXPECT_THAT(out, testing::HasSubstr("ImageDone: " + dir.str("h3.jpg") + "\n"));
    EXPECT_THAT(out, testing::HasSubstr("ImageDone: " + dir.str("h12.jpg") + "\n"));
    EXPECT_THAT(out, testing::HasSubstr("10 image(s)"));
    EXPECT_THAT(run(scan + " --acquire --mode 1 --source test:0"),
                testing::HasSubstr("ImageDone: native image 944x1181, 24 bits, 3344632 bytes"));
}

} // namespace
