// The series store against the floor of what it does: plain stdio reading
// and atomically rewriting the same file, and a plain split of the same text.
#include "platform/GbkText.h"
#include "readings/ReadingStore.h"

#include "BenchSupport.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace radirivo;
using radirivo::bench::seriesOf;
using radirivo::bench::SilentDialogs;

namespace {

// Each iteration appends to a fresh copy of the series, so the file does not grow.
// The grid passed in holds the series as shown before the append, as a page's
// grid does; a cold parse is measured by BM_ParseToRows.
void BM_AppendReading(benchmark::State &state) {
    QTemporaryDir dir;
    SilentDialogs dialogs;
    ReadingStore store(dialogs, dir.path());
    const QByteArray bytes = toGbk(seriesOf(int(state.range(0))));
    const QString path = store.seriesPath(SeriesKind::Fasting);
    GridRows rows;
    for (auto _ : state) {
        state.PauseTiming();
        writeFileAtomically(path, bytes, nullptr);
        state.ResumeTiming();
        if (!store.AppendReading(SeriesKind::Fasting, QStringLiteral("2024-03-05"), QStringLiteral("5.6"),
                                 &rows))
            state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_AppendReading)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_AppendFloorStdio(benchmark::State &state) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/BeforEate.txt").toStdString();
    const std::string tmp = path + ".tmp";
    const std::string dirPath = dir.path().toStdString();
    const QByteArray bytes = toGbk(seriesOf(int(state.range(0))));
    std::string buf;
    for (auto _ : state) {
        state.PauseTiming();
        writeFileAtomically(QString::fromStdString(path), bytes, nullptr);
        state.ResumeTiming();
        FILE *in = std::fopen(path.c_str(), "rb");
        buf.assign(size_t(bytes.size()), '\0');
        size_t got = std::fread(buf.data(), 1, buf.size(), in);
        std::fclose(in);
        buf.resize(got);
        buf += "||2024-03-05;5.6";
        FILE *out = std::fopen(tmp.c_str(), "wb");
        std::fwrite(buf.data(), 1, buf.size(), out);
        std::fflush(out);
        fsync(fileno(out));
        std::fclose(out);
        std::rename(tmp.c_str(), path.c_str());
        // The same durability as the store: the rename itself reaches the disk.
        FILE *folder = std::fopen(dirPath.c_str(), "r");
        fsync(fileno(folder));
        std::fclose(folder);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_AppendFloorStdio)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ParseToRows(benchmark::State &state) {
    const QString text = seriesOf(int(state.range(0)));
    for (auto _ : state) {
        GridRows rows;
        parseToRowsAt(text, rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ParseToRows)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseFloorSplit(benchmark::State &state) {
    const QString text = seriesOf(int(state.range(0)));
    for (auto _ : state) {
        QStringList records = text.split(QStringLiteral("||"));
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_ParseFloorSplit)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
