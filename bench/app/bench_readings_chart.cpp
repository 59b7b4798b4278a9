// The trend chart and the series page against their floors: building a chart
// and writing its BMP file beside writing a blank picture of the same size the
// same way, and opening a series page (load, parse, grid fill).
#include "platform/GbkText.h"
#include "readings/ChartPanel.h"
#include "readings/ReadingPages.h"
#include "readings/mdlSavePIC.h"
#include "startup/Form1.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace radirivo;
using radirivo::bench::seriesOf;
using radirivo::bench::SilentDialogs;

namespace {

// A program folder holding both series with n readings, and the main window with its readings pages.
struct Window {
    explicit Window(int readings) {
        qputenv("RADIRIVO_HOME", QFile::encodeName(home.path()));
        const QByteArray bytes = toGbk(seriesOf(readings));
        QString error;
        writeFileAtomically(home.filePath(seriesFileName(SeriesKind::Fasting)), bytes, &error);
        writeFileAtomically(home.filePath(seriesFileName(SeriesKind::PostMeal)), bytes, &error);
        form = std::make_unique<Form1>(dialogs);
        form->layoutSteps.push_back(installReadingPages);
        form->load();
        pages = form->findChild<ReadingPages *>();
    }
    QTemporaryDir home;
    SilentDialogs dialogs;
    std::unique_ptr<Form1> form;
    ReadingPages *pages = nullptr;
};

void BM_BuildChartAndBmp(benchmark::State &state) {
    Window w(int(state.range(0)));
    for (auto _ : state) {
        if (!w.pages->BuildChart(SeriesKind::Fasting))
            state.SkipWithError("no chart");
    }
}
BENCHMARK(BM_BuildChartAndBmp)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
    Window w(int(state.range(0)));
    for (auto _ : state)
        w.pages->OpenSeriesPage(SeriesKind::Fasting);
}
BENCHMARK(BM_OpenSeriesPage)->Arg(10000)->Unit(benchmark::kMillisecond);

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
