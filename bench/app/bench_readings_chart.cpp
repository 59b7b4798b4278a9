// The trend chart and the series page against their floors: building a chart
// and writing its BMP file beside writing a blank picture of the same size the
// same way, and opening a series page (load, parse, grid fill) and adding a
// reading through it beside the store's bare append of the same reading.
// Arguments: readings per series, and how often one was entered late (0: the
// file is in date order; 100: every hundredth reading was back-filled).
#include "platform/GbkText.h"
#include "readings/ChartPanel.h"
#include "readings/ReadingPages.h"
#include "readings/mdlSavePIC.h"
#include "startup/Form1.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace radirivo;
using radirivo::bench::seriesOf;
using radirivo::bench::SilentDialogs;

namespace {

// A program folder holding both series with n readings, and the main window with its readings pages.
struct Window {
    Window(int readings, int backFilledEvery) : bytes(toGbk(seriesOf(readings, backFilledEvery))) {
        qputenv("RADIRIVO_HOME", QFile::encodeName(home.path()));
        resetFiles();
        form = std::make_unique<Form1>(dialogs);
        form->layoutSteps.push_back(installReadingPages);
        form->load();
        pages = form->findChild<ReadingPages *>();
    }
    void resetFiles() {
        QString error;
        writeFileAtomically(home.filePath(seriesFileName(SeriesKind::Fasting)), bytes, &error);
        writeFileAtomically(home.filePath(seriesFileName(SeriesKind::PostMeal)), bytes, &error);
    }
    QTemporaryDir home;
    QByteArray bytes;
    SilentDialogs dialogs;
    std::unique_ptr<Form1> form;
    ReadingPages *pages = nullptr;
};

void BM_BuildChartAndBmp(benchmark::State &state) {
    Window w(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        if (!w.pages->BuildChart(SeriesKind::Fasting))
            state.SkipWithError("no chart");
    }
}
BENCHMARK(BM_BuildChartAndBmp)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 100})
    ->Unit(benchmark::kMillisecond);

// The floor: a blank picture of the panel's size, written the same way.
void BM_BlankBmpFloor(benchmark::State &state) {
    QTemporaryDir dir;
    QImage blank(ChartPanel::panelWidth, ChartPanel::panelHeight, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QString error;
    for (auto _ : state)
        saveBmp(blank, dir.filePath(QStringLiteral("blank.bmp")), &error);
}
BENCHMARK(BM_BlankBmpFloor)->Unit(benchmark::kMillisecond);

void BM_OpenSeriesPage(benchmark::State &state) {
    Window w(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        w.pages->OpenSeriesPage(SeriesKind::Fasting);
}
BENCHMARK(BM_OpenSeriesPage)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 100})
    ->Unit(benchmark::kMillisecond);

// "增加" on the opened fasting page, a reading dated within the series, so
// that it does not go last in date order. Each iteration starts from the same file.
void BM_AddReadingOnPage(benchmark::State &state) {
    Window w(int(state.range(0)), int(state.range(1)));
    w.pages->OpenSeriesPage(SeriesKind::Fasting);
    w.pages->DTPicker1->setDate(QDate(2021, 3, 5));
    w.pages->Text1->setText(QStringLiteral("5.6"));
    for (auto _ : state) {
        state.PauseTiming();
        w.resetFiles();
        state.ResumeTiming();
        w.pages->Command1->click();
    }
}
BENCHMARK(BM_AddReadingOnPage)->Args({100000, 0})->Args({100000, 100})->Unit(benchmark::kMillisecond);

// The floor of an add: the store's append alone, into a grid that already
// holds the series, with nothing sorted or shown.
void BM_AppendFloorStore(benchmark::State &state) {
    Window w(int(state.range(0)), int(state.range(1)));
    ReadingStore store(w.dialogs, w.home.path());
    GridRows rows = store.loadRows(SeriesKind::Fasting);
    for (auto _ : state) {
        state.PauseTiming();
        w.resetFiles();
        state.ResumeTiming();
        store.AppendReading(SeriesKind::Fasting, QStringLiteral("2021-03-05"), QStringLiteral("5.6"), &rows);
    }
}
BENCHMARK(BM_AppendFloorStore)->Args({100000, 0})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
