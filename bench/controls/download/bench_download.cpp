// A 100 MB download from a loopback server: the control with CHUNK 1024 and with
// 1 MiB, beside curl fetching the same file into the same folder in the same run.
// While the control downloads, a 10 ms timer of the host records the longest time
// between two of its ticks: how long the host's event loop is kept waiting.
#include "download/DownLoadControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace dl = radirivo::download;

// 100 MiB, that is 104,857,600 bytes.
constexpr size_t kFileSize = 100u * 1024 * 1024;

// A server thread serving one file of kFileSize bytes at /big.bin.
class LoopbackFileServer {
public:
    // The buffer is filled once from a pattern on the index, so the file is not all zeros.
    LoopbackFileServer() : data_(kFileSize, '\0') {
        for (size_t i = 0; i < data_.size(); ++i)
            data_[i] = static_cast<char>(i * 131 + (i >> 12));
        server_.Get("/big.bin", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(data_.size(), "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                         sink.write(data_.data() + offset, std::min<size_t>(length, 1 << 20));
                                         return true;
                                     });
        });
        // A free port on the loopback address is bound before the thread starts listening, so
        // url() already knows the port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server accepts requests, so the first benchmark does not race its
        // startup.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackFileServer() {
        // listen_after_bind blocks its thread until stop, so stop must come before join.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }

private:
    std::string data_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// The server starts on the first call; main makes that call before any benchmark so startup is not
// timed.
LoopbackFileServer &server() {
    static LoopbackFileServer s;
    return s;
}

QString scratch(const char *name) {
    static QTemporaryDir dir;
    return dir.filePath(QString::fromLatin1(name));
}

std::map<std::string, double> bytesPerSecond; // the mean of each benchmark, for the ratios

// The rate divides all bytes fetched by the summed seconds. Example: 5 iterations in 2.5 s give 5
// × 104,857,600 / 2.5, about 209.7 MB/s.
void record(benchmark::State &state, const std::string &name, double seconds) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    bytesPerSecond[name] = static_cast<double>(state.iterations() * kFileSize) / seconds;
}

void BM_Curl(benchmark::State &state) {
    const QString target = scratch("curl.bin");
    // -f makes curl exit nonzero on an HTTP error, which the loop reports; -s silences its
    // progress output.
    const std::string command = "curl -s -f -o '" + target.toStdString() + "' " + server().url();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed (is it installed?)");
        // The seconds include starting the curl process, and record uses this sum rather than the
        // library's own timing.
        seconds += took.nsecsElapsed() / 1e9;
    }
    if (QFileInfo(target).size() != static_cast<qint64>(kFileSize))
        state.SkipWithError("curl's file has the wrong size");
    record(state, "curl", seconds);
}
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DownLoad(benchmark::State &state) {
    const QString target = scratch("control.bin");
    const auto chunk = static_cast<qint32>(state.range(0));
    double seconds = 0;
    qint64 longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        dl::DownLoadControl control;
        control.setURL(QString::fromStdString(server().url()));
        control.setSaveLocation(target);
        control.setCHUNK(chunk);
        bool complete = false;
        QObject::connect(&control, &dl::DownLoadControl::DLComplete, [&] { complete = true; });
        QElapsedTimer sinceTick;
        // The host timer runs on the same thread as the control, so it ticks only when the event
        // loop gets to run; a long gap means the control held the loop.
        QTimer host;
        host.setTimerType(Qt::PreciseTimer);
        host.setInterval(10);
        QObject::connect(&host, &QTimer::timeout,
                         [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
        state.ResumeTiming();

        QElapsedTimer took;
        took.start();
        host.start();
        sinceTick.start();
        control.GetFileInformation();
        // The transfer is started only when the size query found at least one byte.
        if (control.FileSize() >= 1)
            control.DownLoad();
        // Also counts the stretch from the last tick to the return, in case no tick ran during the
        // transfer.
        longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        host.stop();
        seconds += took.nsecsElapsed() / 1e9;
        if (!complete || QFileInfo(target).size() != static_cast<qint64>(kFileSize))
            state.SkipWithError("the control did not complete the file");
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longestGapMs);
    record(state, "DownLoad/" + std::to_string(chunk), seconds);
}
// CHUNK of 1024 bytes and of 1 MiB, five real-time iterations each.
BENCHMARK(BM_DownLoad)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ratios print only if curl ran. Example: 100 MB/s against curl's 200 MB/s prints 0.50x.
    const auto curl = bytesPerSecond.find("curl");
    if (curl != bytesPerSecond.end())
        for (const auto &[name, rate] : bytesPerSecond)
            if (name != "curl")
                std::printf("%-20s %.2fx curl's throughput\n", name.c_str(), rate / curl->second);
    return 0;
}
