/*
 * Drives ChartActions against a real ReadingStore over a temporary home folder, with scripted
 * dialogs and a RecordingWindow that logs every window call as a text step. Each test writes
 * series files through put, clears the recorded steps and dialogs, and calls BuildChart or
 * PrintCharts. It then compares the ordered step list and the dialog texts with what the case
 * expects. Tests that change the targets point the global ConfigFilePath at a file in the
 * temporary home and put the old value back at the end.
 */
#include "readings/ChartActions.h"
#include "accounts/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

// Header line that starts every series file; each reading follows it after a double bar, written
// as date;value.
const QString H = QStringLiteral("时间;检测值");
// Message expected whenever a series has fewer than two readings to plot.
const QString tooFew = QStringLiteral("必须录入至少2个以上血糖监测数据，才能显示曲线");

// Records the window's steps in order.
class RecordingWindow : public radirivo::ChartActions::Window {
public:
    QStringList steps;
    QString saveFailure, previewFailure; // why the step fails; empty: it succeeds

    void showChartPanel() override { steps << "panel"; }
    // Logs which panel state was asked for, so PrintCharts can be checked for hiding the chart
    // elements first and showing them again last.
    void showChartElements(bool on) override { steps << (on ? "chart elements" : "home picture"); }
    void drawChart(const ChartData &chart, const ChartSpec &spec) override {
        steps << "draw " + chart.title;
        // Keeps the last drawn chart and its two legend texts, so the targets test can inspect
        // limits and legends after BuildChart returns.
        drawn = chart;
        legends = {spec.limitLegend, spec.lowLegend};
    }
    ChartData drawn;
    QStringList legends;
    bool saveChartImage(const QString &path, QString *error) override {
        steps << "save " + QFileInfo(path).fileName();
        *error = saveFailure;
        return saveFailure.isEmpty();
    }
    // Page and focus steps carry the series file name, so the fasting and post-meal cases can be
    // told apart.
    void openSeriesPage(SeriesKind kind) override { steps << "page " + seriesFileName(kind); }
    void focusValueBox(SeriesKind kind) override { steps << "focus " + seriesFileName(kind); }
    bool openPreview(QString *error) override {
        steps << "preview";
        *error = previewFailure;
        return previewFailure.isEmpty();
    }
};

// The fixture shares the name of the class under test, so the real class is spelled
// radirivo::ChartActions.
class ChartActions : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // Members are built in declaration order, so home exists before store uses its path, and store
    // and window exist before charts takes them.
    ReadingStore store{dialogs, home.path()};
    RecordingWindow window;
    radirivo::ChartActions charts{store, dialogs, window, home.path()};

    // Encodes the text with gbk and writes it to the series file that the store reads for that
    // kind.
    void put(SeriesKind kind, const QString &text) { home.write(seriesFileName(kind), gbk(text)); }
};

TEST_F(ChartActions, BuildChartDrawsAndSavesOrTellsWhyAndOpensThePage) {
    // Each case gives the file text, whether BuildChart succeeds, the window steps and the dialog
    // texts. The title carries the reading count: 2 for two readings, 3 for three. A non-numeric
    // value stops right after the panel, without opening the page.
    struct Case {
        SeriesKind kind;
        QString text;
        bool built;
        QStringList steps;
        QStringList said;
    } cases[] = {
        {SeriesKind::Fasting,
         H + "||2024-03-05;5.6||2024-03-06;6.2",
         true,
         {"panel", "draw 【空腹】 最近2次的检测走势图", "save BeforEate.bmp"},
         {}},
        {SeriesKind::PostMeal,
         H + "||2024-03-05;7.6||2024-03-06;8.2||2024-03-07;8",
         true,
         {"panel", "draw 【餐后2小时】 最近3次的检测走势图", "save AfterEate.bmp"},
         {}},
        // Too few readings: the page opens, and only the fasting page takes the focus to its value box.
        {SeriesKind::Fasting, H, false, {"panel", "page BeforEate.txt", "focus BeforEate.txt"}, {tooFew}},
        {SeriesKind::PostMeal, H + "||2024-03-05;7.1", false, {"panel", "page AfterEate.txt"}, {tooFew}},
        {SeriesKind::PostMeal,
         H + "||2024-03-05;x||2024-03-06;7",
         false,
         {"panel"},
         {"第1条记录的检测值“x”不是数字，无法显示曲线"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        put(c.kind, c.text);
        // Steps and dialogs are cleared for each case, and the file is rewritten, so no case sees
        // another case's readings or messages.
        window.steps.clear();
        dialogs.clear();
        EXPECT_EQ(charts.BuildChart(c.kind), c.built);
        EXPECT_EQ(window.steps, c.steps);
        EXPECT_EQ(dialogs.texts(), c.said);
    }
}

TEST_F(ChartActions, TheChartFollowsTheTargetsInConfigIni) {
    // ConfigFilePath is global, so the previous value is kept here and restored at the end of the
    // test.
    const QString previous = ConfigFilePath;
    ConfigFilePath = home.file("config.ini");
    put(SeriesKind::PostMeal, H + "||2024-03-05;4.2||2024-03-06;9.0");
    ASSERT_TRUE(charts.BuildChart(SeriesKind::PostMeal));
    EXPECT_DOUBLE_EQ(window.drawn.limit, 7.8);
    EXPECT_EQ(window.legends, (QStringList{"正常值上限（<7.8）", "低血糖界限（<3.9）"}));

    // With config.ini absent the defaults apply: limit 7.8 and low 3.9. After the file sets 10 and
    // 4.5, the first reading, 4.2, is below 4.5 and the second, 9.0, is not at or above 10. The
    // legends show the limit with one decimal, as 10.0.
    home.write("config.ini", "[targets]\r\nPostMealUpper=10\r\nLow=4.5\r\n");
    ASSERT_TRUE(charts.BuildChart(SeriesKind::PostMeal));
    EXPECT_DOUBLE_EQ(window.drawn.limit, 10.0);
    EXPECT_DOUBLE_EQ(window.drawn.low, 4.5);
    EXPECT_TRUE(window.drawn.belowLow(0));
    EXPECT_FALSE(window.drawn.atOrAboveLimit(1));
    EXPECT_EQ(window.legends, (QStringList{"正常值上限（<10.0）", "低血糖界限（<4.5）"}));
    ConfigFilePath = previous;
}

// A failing save makes BuildChart return false, and the window's failure text is the only dialog
// shown.
TEST_F(ChartActions, AnImageThatCannotBeWrittenIsReported) {
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;6.2");
    window.saveFailure = "磁盘已满";
    EXPECT_FALSE(charts.BuildChart(SeriesKind::Fasting));
    EXPECT_EQ(dialogs.texts(), QStringList{"磁盘已满"});
}

TEST_F(ChartActions, PrintChartsBuildsBothThenOpensThePreviewAndShowsTheChartAgain) {
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;6.2");
    put(SeriesKind::PostMeal, H);
    charts.PrintCharts();
    // The chart elements are hidden first, then a leading panel step appears. Next comes the
    // fasting build (panel, draw, save) and then the short post-meal build (panel, page, with no
    // focus, which only fasting gets). Last come the preview and the chart elements shown again.
    EXPECT_EQ(window.steps, (QStringList{"home picture", "panel", "panel",
                                         "draw 【空腹】 最近2次的检测走势图", "save BeforEate.bmp", "panel",
                                         "page AfterEate.txt", "preview", "chart elements"}));
    EXPECT_EQ(dialogs.texts(), QStringList{tooFew}) << "a series too short is told, and printing goes on";

    // A preview that cannot open is told, and the chart panel keeps its home picture.
    window.steps.clear();
    dialogs.clear();
    // When the preview fails, no chart elements step follows, so preview stays the last step and
    // its text is the last dialog.
    window.previewFailure = "无法载入图片“BeforEate.bmp”：文件不存在";
    charts.PrintCharts();
    EXPECT_EQ(window.steps.last(), "preview");
    EXPECT_EQ(dialogs.texts().last(), "无法载入图片“BeforEate.bmp”：文件不存在");
}

} // namespace
