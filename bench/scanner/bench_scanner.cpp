// JPEG output and feeder batches, each measured beside the tool a user would
// otherwise reach for, on the same pixels and pages.
#include "TarveshCtrl.h"
#include "DibImage.h"

#include <tarvesh.h>
#include <tarvesh/global_memory.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 8.5 by 11 inches at 300 dpi gives 2550 by 3300 pixels.
constexpr int32_t kWidth = 2550; // a letter page at 300 dpi
constexpr int32_t kHeight = 3300;

fs::path scratch() {
    // One folder per process, named by pid. The dll.conf naming the SANE test backend sits there,
    // and SANE_CONFIG_DIR points at it before anything scans, which is why the batch benchmarks
    // call scratch() first.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tarvesh-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::ofstream(d / "dll.conf") << "test\n";
        setenv("SANE_CONFIG_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}

// Something like a scanned page: smooth paper shading with darker text-like
// strokes, so the encoder sees both flat and busy areas.
uint8_t sample(int32_t x, int32_t y, int c) {
    // Strokes fall in one 12-row band out of every four, in a slanted pattern, with 150-pixel
    // margins at both sides. Paper runs from 235 at the top left down to 190 at the bottom right,
    // plus 3 per channel; strokes range from 40 to 71.
    const bool stroke = ((y / 12) % 4 == 0) && (((x * 7 + y * 3) / 5) % 9 < 4) && x > 150 && x < kWidth - 150;
    const int paper = 235 - ((x + y) >> 7) + c * 3;
    return static_cast<uint8_t>(stroke ? 40 + ((x ^ y) & 31) : paper);
}

// The page as a native block (bottom-up BGR DIB in a global handle) and as
// the PPM file that cjpeg reads.
struct Page {
    tarvesh::gmem::Handle dib = nullptr;
    std::string ppm;
    Page() {
        // The block size, header offset and padded row stride all come from the library, so the
        // pixel writes match its DIB layout.
        const size_t size = tarvesh::image::dibBlockSize(kWidth, kHeight, 24);
        dib = tarvesh::gmem::globalAlloc(size);
        auto *block = static_cast<uint8_t *>(tarvesh::gmem::globalLock(dib));
        const size_t offset = tarvesh::image::writeDibHeader(block, kWidth, kHeight, 24, 300);
        const size_t stride = tarvesh::image::dibStride(kWidth, 24);
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint8_t v = sample(x, y, c);
                    rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = v;
                    // DIB rows run bottom-up and channels as BGR, hence row kHeight - 1 - y and
                    // channel 2 - c; the PPM buffer stays top-down RGB.
                    block[offset + static_cast<size_t>(kHeight - 1 - y) * stride + 3 * x + (2 - c)] = v;
                }
        tarvesh::gmem::globalUnlock(dib);
        ppm = (scratch() / "page.ppm").string();
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
        out.write(reinterpret_cast<const char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
};

// Built once per process; both JPEG benchmarks encode these same pixels.
const Page &page() {
    static const Page p;
    return p;
}

// A nonzero exit status marks the benchmark failed along with the failing command.
void run(const std::string &command, benchmark::State &state) {
    if (std::system(command.c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

void BM_SaveDibAsJpeg(benchmark::State &state) {
    const Page &p = page();
    const std::string out = (scratch() / "control.jpg").string();
    // Every iteration rewrites the same output file.
    for (auto _ : state)
        if (!tarvesh::SaveDibAsJpeg(out, p.dib))
            state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveDibAsJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cjpeg(benchmark::State &state) {
    const Page &p = page();
    // Each run includes starting cjpeg and reading the PPM file.
    const std::string command = "cjpeg -outfile '" + (scratch() / "cjpeg.jpg").string() + "' '" + p.ppm + "'";
    for (auto _ : state)
        run(command, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char *kFeeder = "source=Automatic Document Feeder;test-picture=Color pattern";

// The control in this process: ten feeder pages at 300 dpi, each saved as JPEG.
void BM_ControlFeederBatch(benchmark::State &state) {
    scratch();
    // The control reads its SANE library path and scan options from the environment, set here
    // before it is created.
    setenv("TARVESH_DSM", SANE_DSM_PATH, 1);
    setenv("TARVESH_SANE_OPTIONS", kFeeder, 1);
    const std::string prefix = (scratch() / "control-").string();
    for (auto _ : state) {
        int images = 0;
        // Create, set the handler, open the window, set the path, select, acquire, then destroy
        // and release, all inside each iteration. The captureless lambda counts finished images
        // through the context pointer.
        Tarvesh *t = Tarvesh_Create();
        Tarvesh_SetImageDoneHandler(
            t, [](void *count, const char *, void *) { ++*static_cast<int *>(count); }, &images);
        Tarvesh_CreateWindow(t, nullptr);
        Tarvesh_SetImagePath(t, prefix.c_str());
        char *name = Tarvesh_SelectSource(t, "test:0");
        Tarvesh_FreeString(name);
        Tarvesh_AcquireImage(t, 1);
        Tarvesh_DestroyWindow(t);
        Tarvesh_Release(t);
        // A batch counts only if the handler fired exactly ten times.
        if (images != 10)
            state.SkipWithError("the batch did not give 10 pages");
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_ControlFeederBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batch from the command-line host, a process per batch like scanimage.
void BM_TarveshScanFeederBatch(benchmark::State &state) {
    scratch();
    // The options variable is set for the child process only, through the shell command line.
    const std::string command = "TARVESH_SANE_OPTIONS='" + std::string(kFeeder) +
                                "' " TARVESH_SCAN_PATH " --acquire --source test:0 --mode 0 --path '" +
                                (scratch() / "host-").string() + "' > /dev/null";
    for (auto _ : state)
        run(command, state);
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_TarveshScanFeederBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanimageFeederBatch(benchmark::State &state) {
    // Options matching the feeder batch; scanimage numbers the batch files through %d.
    const std::string command =
        "scanimage -d test:0 --mode Color --resolution 300 --source 'Automatic Document "
        "Feeder' --test-picture 'Color pattern' --format=jpeg --batch='" +
        (scratch() / "scanimage-%d.jpg").string() + "' > /dev/null 2>&1";
    for (auto _ : state)
        run(command, state);
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_ScanimageFeederBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
