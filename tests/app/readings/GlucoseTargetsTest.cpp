/*
 * Tests GlucoseTargets::read and TargetsEditor against a config.ini in a temporary home, with the
 * global ConfigFilePath swapped in by SetUp and restored by TearDown. Reading falls back to a
 * built-in default for each value on its own. Saving writes a [targets] section and keeps the rest
 * of the file, and refused input produces one error dialog plus a field to focus. The last test
 * checks readingMark and limitText by themselves.
 */
#include "readings/GlucoseTargets.h"

#include "accounts/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

class GlucoseTargets : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ConfigFilePath;
        ConfigFilePath = home.file("config.ini");
    }
    void TearDown() override { ConfigFilePath = previous_; }

    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // The editor reports refusals through dialogs, which each test inspects through boxes and
    // last.
    TargetsEditor editor{dialogs};

private:
    QString previous_;
};

TEST_F(GlucoseTargets, TheDefaultsHoldUntilTargetsAreSavedAndThenReadBack) {
    const radirivo::GlucoseTargets defaults = radirivo::GlucoseTargets::read();
    EXPECT_EQ(defaults, radirivo::GlucoseTargets());
    // Limits show with one decimal, and the name text is empty while nothing is registered.
    EXPECT_EQ(TargetsEditor::textsOf(defaults), (TargetsEditor::Texts{"6.1", "7.8", "3.9", ""}));

    // The file keeps its other sections byte for byte, line breaks included.
    home.write("config.ini", "[version]\r\nver=1.0.0\r\n[MAIN]\r\nUser=mary\r\n");
    // Focus starts on a field, so the test can see save reset it to None on success.
    TargetsEditor::Field focus = TargetsEditor::Field::PatientName;
    // Blanks are trimmed and 7 is stored as 7.0. The new section is appended after the existing
    // ones, GBK-encoded, with the file's CRLF line breaks.
    ASSERT_TRUE(editor.save({" 7 ", "10.0", "4.4", " 王秀英 "}, &focus));
    EXPECT_EQ(focus, TargetsEditor::Field::None);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(home.read("config.ini"),
              test::gbk("[version]\r\nver=1.0.0\r\n[MAIN]\r\nUser=mary\r\n[targets]\r\n"
                        "FastingUpper=7.0\r\nPostMealUpper=10.0\r\nLow=4.4\r\n"
                        "PatientName=王秀英\r\n"));
    const radirivo::GlucoseTargets set = radirivo::GlucoseTargets::read();
    EXPECT_DOUBLE_EQ(set.fastingUpper, 7.0);
    EXPECT_DOUBLE_EQ(set.postMealUpper, 10.0);
    EXPECT_DOUBLE_EQ(set.low, 4.4);
    EXPECT_EQ(set.patientName, "王秀英");
    // upper returns the limit that belongs to the given series kind.
    EXPECT_DOUBLE_EQ(set.upper(SeriesKind::PostMeal), 10.0);
}

TEST_F(GlucoseTargets, WhatCannotBeALimitIsRefusedWithItsMessageAndNothingIsStored) {
    using Field = TargetsEditor::Field;
    struct Case {
        TargetsEditor::Texts typed;
        const char *message;
        Field focus;
    } const cases[] = {
        {{"abc", "7.8", "3.9", ""}, "空腹血糖上限必须是数字，例如 6.1", Field::FastingUpper},
        {{"6.1mmol", "7.8", "3.9", ""}, "空腹血糖上限必须是数字，例如 6.1", Field::FastingUpper},
        {{"6.1", "", "3.9", ""}, "餐后2小时血糖上限必须是数字，例如 7.8", Field::PostMealUpper},
        {{"6.1", "7.8", "-3.9", ""}, "低血糖界限必须是数字，例如 3.9", Field::Low},
        {{"6.1", "7.8", "3.0", ""}, "低血糖界限必须高于3.0", Field::Low},
        {{"3.9", "7.8", "3.9", ""}, "空腹血糖上限必须高于低血糖界限（3.9）", Field::FastingUpper},
        {{"6.1", "4.0", "4.5", ""}, "餐后2小时血糖上限必须高于低血糖界限（4.5）", Field::PostMealUpper},
        {{"61", "7.8", "3.9", ""}, "空腹血糖上限不能高于33.3", Field::FastingUpper},
    };
    // Each refusal shows exactly one error dialog with the same title, names the field to focus,
    // and leaves config.ini unwritten. Values must be numbers, the low limit must be above 3.0,
    // each upper limit must be above the low one, and the uppers must not exceed 33.3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        dialogs.clear();
        Field focus = Field::None;
        EXPECT_FALSE(editor.save(c.typed, &focus));
        EXPECT_EQ(focus, c.focus);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.message));
        EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error);
        EXPECT_EQ(dialogs.last().title, "错误提示");
        EXPECT_FALSE(home.exists("config.ini"));
    }

    // Typed as readings are: full-width digits, a decimal comma, blanks around.
    const auto accepted = editor.accept({"６.５", " 8,5 ", "4", ""}, nullptr);
    ASSERT_TRUE(accepted);
    EXPECT_DOUBLE_EQ(accepted->fastingUpper, 6.5);
    EXPECT_DOUBLE_EQ(accepted->postMealUpper, 8.5);
    EXPECT_DOUBLE_EQ(accepted->low, 4.0);
}

TEST_F(GlucoseTargets, LimitsAFileHoldsThatCouldNotHaveBeenTypedLeaveTheDefaults) {
    struct Case {
        const char *file;
        double fasting, postMeal, low;
    } const cases[] = {
        {"[targets]\nFastingUpper=6.5\nLow=4\n", 6.5, 7.8, 4.0},
        {"[targets]\nFastingUpper=abc\nPostMealUpper=9\n", 6.1, 9.0, 3.9}, // the unreadable one alone
        {"[targets]\nLow=7\n", 6.1, 7.8, 3.9},                             // above the fasting limit
        {"[targets]\nPostMealUpper=0\n", 6.1, 7.8, 3.9},
        {"[Targets]\nfastingupper=5.5\n", 5.5, 7.8, 3.9}, // names compare without regard to case
    };
    // Each value is read on its own: an unreadable or out-of-range value keeps its default while
    // the others are used. Low=7 is dropped because it is not below the default fasting limit 6.1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        home.write("config.ini", c.file);
        const radirivo::GlucoseTargets t = radirivo::GlucoseTargets::read();
        EXPECT_DOUBLE_EQ(t.fastingUpper, c.fasting);
        EXPECT_DOUBLE_EQ(t.postMealUpper, c.postMeal);
        EXPECT_DOUBLE_EQ(t.low, c.low);
    }
}

TEST_F(GlucoseTargets, TheNameIsTheRegisteredOneUntilTheWindowSetsOneEvenAnEmptyOne) {
    // Until the editor saves a name, the name comes from the Name setting in the main section.
    // After any save, even an all-blank one, the saved name wins.
    WriteSetting("main", "Name", "张三");
    EXPECT_EQ(radirivo::GlucoseTargets::read().patientName, "张三");
    ASSERT_TRUE(editor.save({"6.1", "7.8", "3.9", "张三丰"}, nullptr));
    EXPECT_EQ(radirivo::GlucoseTargets::read().patientName, "张三丰");
    ASSERT_TRUE(editor.save({"6.1", "7.8", "3.9", "  "}, nullptr));
    EXPECT_EQ(radirivo::GlucoseTargets::read().patientName, "") << "cleared on purpose, not refilled";
}

TEST_F(GlucoseTargets, MarksAndLimitTexts) {
    struct Case {
        double value;
        const char *mark;
    } const cases[] = {{2.8, "↓"}, {3.89, "↓"}, {3.9, ""}, {6.09, ""}, {6.1, "↑"}, {25, "↑"}};
    // Values below low get ↓ and values at or above the upper get ↑. At the edges, 3.89 is low,
    // 3.9 is not, and 6.1 is already high.
    for (const Case &c : cases)
        EXPECT_EQ(readingMark(c.value, 3.9, 6.1), QString::fromUtf8(c.mark)) << c.value;
    // limitText keeps at least one decimal and more when needed, so 5.55 is not rounded.
    EXPECT_EQ(limitText(7), "7.0");
    EXPECT_EQ(limitText(6.1), "6.1");
    EXPECT_EQ(limitText(5.55), "5.55");
}

} // namespace
