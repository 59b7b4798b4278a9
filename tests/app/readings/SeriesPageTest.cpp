/*
 * Drives a fasting SeriesPage over a ReadingStore in a temporary home, with scripted dialogs that
 * answer its questions in the order they were queued. Each test writes the file and loads it
 * through open(), sets the date and value the editors would hold, then calls AddReading,
 * ModifyReading or DeleteReading and checks the messages, the file's exact bytes and the grid. The
 * grid lists readings by date under a title row 0, while the file keeps the order they were
 * written in. focusValueBox is replaced by a counter, so each refusal can be checked for sending
 * the focus back to the value box.
 */
#include "readings/SeriesPage.h"
#include "readings/ReadingValue.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

const QString H = QStringLiteral("时间;检测值");
// Three readings in ascending date order, so grid rows 1 to 3 match file order.
const QString three = H + "||2024-03-01;5.6||2024-03-02;6.2||2024-03-03;7.0";

class SeriesPage : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    ReadingStore store{dialogs, home.path()};
    radirivo::SeriesPage page{SeriesKind::Fasting, dialogs, store};
    int focusCount = 0;

    void SetUp() override {
        // Each call stands for the focus returning to the value box.
        page.focusValueBox = [this] { ++focusCount; };
    }

    // Clearing after Load leaves only the messages of the action under test.
    void open(const QString &text) {
        home.write("BeforEate.txt", gbk(text));
        page.Load();
        dialogs.clear();
    }
    QByteArray file() const { return home.read("BeforEate.txt"); }
    void editors(const char *date, const QString &value) {
        // A date string that does not parse leaves a null QDate in the editor.
        page.date = QDate::fromString(QString::fromLatin1(date), "yyyy-MM-dd");
        page.value = value;
    }
};

TEST_F(SeriesPage, AddStoresTrimmedValueAndPickerDateAsLastRow) {
    open(three);
    // Spaces around the value are cut in the file, while page.value itself keeps them.
    editors("2024-03-05", "  5.6  ");
    ASSERT_TRUE(page.AddReading());
    EXPECT_EQ(file(), gbk(three + "||2024-03-05;5.6"));
    ASSERT_EQ(page.rows().readingCount(), 4);
    EXPECT_EQ(page.rows().rows[4], (std::array<QString, 3>{"4", "2024-03-05", "5.6"}));
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << "no message on success";
    EXPECT_EQ(page.value, "  5.6  ") << "the editors keep their contents";
}

TEST_F(SeriesPage, BlankValueIsRefusedBeforeAnyFileAccess) {
    open(three);
    editors("2024-03-05", "   ");
    EXPECT_FALSE(page.AddReading());
    EXPECT_EQ(dialogs.texts(), QStringList{"输入检测数据后，才能保存"});
    EXPECT_EQ(focusCount, 1);
    dialogs.clear();
    // Modify refuses a blank value with its own message, before any confirmation.
    page.SelectRow(1);
    page.value = "   ";
    EXPECT_FALSE(page.ModifyReading());
    EXPECT_EQ(dialogs.texts(), QStringList{"检测值不能为空！"}) << "no question is asked";
    EXPECT_EQ(file(), gbk(three));
}

TEST_F(SeriesPage, ValuesHoldingSeparatorsAreInputErrors) {
    // "5.6||2024-03-02;6.2" would otherwise match, and delete, two readings at once.
    const QString values[] = {"6.5;7", "5|6", "5.6||2024-03-02;6.2"};
    // Each value is tried with add, modify and delete in turn, on a freshly written file, and each
    // must be refused with a single error box before any question.
    for (const QString &v : values) {
        for (int action = 0; action < 3; ++action) {
            SCOPED_TRACE(v.toStdString() + " action " + std::to_string(action));
            open(three);
            page.SelectRow(1);
            editors("2024-03-01", v);
            focusCount = 0;
            // Action 0 adds, 1 modifies and 2 deletes.
            const bool done = action == 0   ? page.AddReading()
                              : action == 1 ? page.ModifyReading()
                                            : page.DeleteReading();
            EXPECT_FALSE(done);
            ASSERT_EQ(dialogs.boxes.size(), 1) << "no question before the refusal";
            EXPECT_EQ(dialogs.last().title, "错误提示");
            EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error);
            EXPECT_EQ(focusCount, 1);
            EXPECT_EQ(file(), gbk(three));
        }
    }
}

TEST_F(SeriesPage, ValuesTypedWithFullWidthDigitsOrADecimalCommaAreStoredPlain) {
    open(three);
    // Stored plain: " ５.６ " becomes 5.6, "6,2" becomes 6.2 and, below, "５。９" becomes 5.9.
    editors("2024-03-05", " ５.６ ");
    ASSERT_TRUE(page.AddReading());
    editors("2024-03-06", "6,2");
    ASSERT_TRUE(page.AddReading());
    EXPECT_EQ(file(), gbk(three + "||2024-03-05;5.6||2024-03-06;6.2"));
    page.SelectRow(1);
    editors("2024-03-01", "５。９");
    // One queued yes answers the confirmation; the success note needs no answer.
    dialogs.answer(true);
    ASSERT_TRUE(page.ModifyReading());
    EXPECT_EQ(page.rows().rows[1][2], "5.9");
    // Deleting by the value as typed finds the reading stored plain.
    page.SelectRow(4);
    editors("2024-03-05", "５.６");
    dialogs.answer(true);
    ASSERT_TRUE(page.DeleteReading());
    EXPECT_EQ(file(), gbk(H + "||2024-03-01;5.9||2024-03-02;6.2||2024-03-03;7.0||2024-03-06;6.2"));
}

TEST_F(SeriesPage, AValueBeyondTheMetersRangeIsSavedOnlyWhenTheUserSaysSo) {
    const QString question = QStringLiteral("数值超出血糖仪的测量范围，确定要保存吗？");
    struct Case {
        QString value;
        bool asked;
    } cases[] = {{"1.1", false}, {"33.3", false}, {"1.0", true}, {"33.4", true}, {"５５", true}, {"0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Each case runs once answered no and once answered yes.
        for (const bool ok : {false, true}) {
            open(three);
            focusCount = 0;
            editors("2024-03-05", c.value);
            if (c.asked)
                dialogs.answer(ok);
            const bool added = page.AddReading();
            ASSERT_EQ(dialogs.texts(), c.asked ? QStringList{question} : QStringList{});
            if (c.asked) {
                EXPECT_EQ(dialogs.boxes[0].defaultButton, Dialogs::DefaultButton::Cancel)
                    << "Enter alone must not save it";
            }
            if (c.asked && !ok) {
                EXPECT_FALSE(added);
                EXPECT_EQ(file(), gbk(three));
                EXPECT_EQ(page.value, c.value) << "the box keeps what was typed";
                EXPECT_EQ(focusCount, 1);
            } else {
                EXPECT_TRUE(added);
                // A saved value is written normalised, so full-width 55 lands as 55.
                EXPECT_EQ(file(), gbk(three + "||2024-03-05;" + normaliseTypedValue(c.value)));
            }
        }
    }
    // Modify asks before its own question, and a Cancel there asks nothing more.
    open(three);
    page.SelectRow(2);
    editors("2024-03-02", "40");
    // The queued no answers the range question, so the confirmation is never reached.
    dialogs.answer(false);
    EXPECT_FALSE(page.ModifyReading());
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_EQ(file(), gbk(three));
    dialogs.clear();
    // Two yes answers: one for the range question and one for the confirmation.
    dialogs.answer(true);
    dialogs.answer(true);
    ASSERT_TRUE(page.ModifyReading());
    EXPECT_EQ(dialogs.texts(), (QStringList{question, "确认要修改第2条记录？", "记录修改成功"}));
    EXPECT_EQ(file(), gbk(H + "||2024-03-01;5.6||2024-03-02;40||2024-03-03;7.0"));
}

TEST_F(SeriesPage, SelectingARowFeedsTheEditorsButTheTitleRowFeedsNothing) {
    open(three);
    editors("2020-01-01", "x");
    // Row 0 is the title, 4 lies past the three readings and -1 is none, so none of them change
    // the editors.
    for (int row : {0, 4, -1}) {
        page.SelectRow(row);
        EXPECT_EQ(page.date, QDate(2020, 1, 1)) << row;
        EXPECT_EQ(page.value, "x") << row;
    }
    page.SelectRow(2);
    EXPECT_EQ(page.date, QDate(2024, 3, 2));
    EXPECT_EQ(page.value, "6.2");
    EXPECT_EQ(page.currentRow(), 2);
    EXPECT_EQ(file(), gbk(three)) << "selection writes nothing";
}

TEST_F(SeriesPage, ModifyAsksForTheCurrentRowAndRewritesItInPlaceInTheFile) {
    open(three);
    page.SelectRow(2);
    // The date moves from 2024-03-02 to 2024-03-09, so the reading becomes grid row 3 while
    // staying second in the file.
    editors("2024-03-09", " 6.5 ");
    dialogs.answer(true);
    ASSERT_TRUE(page.ModifyReading());
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[0].kind, "question");
    EXPECT_EQ(dialogs.boxes[0].text, "确认要修改第2条记录？");
    EXPECT_EQ(dialogs.boxes[0].title, "修改确认");
    EXPECT_EQ(dialogs.boxes[1].text, "记录修改成功");
    EXPECT_EQ(dialogs.boxes[1].icon, Dialogs::Icon::None);
    EXPECT_EQ(file(), gbk(H + "||2024-03-01;5.6||2024-03-09;6.5||2024-03-03;7.0"));
    // The grid shows it at its new date, and the current row goes with it.
    EXPECT_EQ(page.currentRow(), 3);
    EXPECT_EQ(page.rows().rows[3], (std::array<QString, 3>{"3", "2024-03-09", "6.5"}));
}

TEST_F(SeriesPage, CancellingEitherQuestionLeavesTheFileByteForByte) {
    struct Case {
        bool modify;
        const char *said;
    } cases[] = {{true, "记录没有修改"}, {false, "记录没有删除"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        open(three);
        // Each cancelled question is followed by a note that nothing changed, making two boxes in
        // all.
        page.SelectRow(3);
        editors("2024-03-03", "7.0");
        dialogs.answer(false);
        EXPECT_FALSE(c.modify ? page.ModifyReading() : page.DeleteReading());
        ASSERT_EQ(dialogs.boxes.size(), 2);
        EXPECT_EQ(dialogs.boxes[1].text, c.said);
        EXPECT_EQ(file(), gbk(three));
    }
}

TEST_F(SeriesPage, DeleteRemovesTheOneReadingItNamesAndNeverItsTwins) {
    // The first and third readings are equal; in date order they are grid rows 1 and 2, so each
    // delete must take only the one it names.
    const QString twins = H + "||2024-03-01;5.6||2024-03-02;6||2024-03-01;5.6";
    struct Case {
        const char *name;
        QString before;
        int row;          // selected; 0: none, the editors alone name the reading
        const char *date; // the editors after the selection; nullptr: as it left them
        QString value;
        QString question; // empty: none asked
        QString said;
        QString after;
    } cases[] = {
        {"row 3 as selected", three, 3, "2024-03-03", "7.0", "确认要删除第3条记录（2024-03-03，7.0）吗？",
         "删除成功", H + "||2024-03-01;5.6||2024-03-02;6.2"},
        {"the first of twins", twins, 1, "2024-03-01", "5.6", "确认要删除第1条记录（2024-03-01，5.6）吗？",
         "删除成功", H + "||2024-03-02;6||2024-03-01;5.6"},
        {"the second of twins", twins, 2, "2024-03-01", "5.6", "确认要删除第2条记录（2024-03-01，5.6）吗？",
         "删除成功", H + "||2024-03-01;5.6||2024-03-02;6"},
        // The editors changed after the selection name another reading: the question names that one.
        {"row 2, editors on row 1", three, 2, "2024-03-01", "5.6",
         "确认要删除第1条记录（2024-03-01，5.6）吗？", "删除成功", H + "||2024-03-02;6.2||2024-03-03;7.0"},
        {"nothing selected", twins, 0, "2024-03-01", "５.６", "确认要删除第1条记录（2024-03-01，5.6）吗？",
         "删除成功", H + "||2024-03-02;6||2024-03-01;5.6"},
        {"value nobody has", three, 2, "2024-03-02", "9.9", "", "删除失败", three},
        {"empty value finds nothing", three, 1, "2024-03-01", "", "", "删除失败", three},
        {"5.6 never takes 5.65", H + "||2024-03-05;5.65||2024-03-05;5.6", 2, "2024-03-05", "5.6",
         "确认要删除第2条记录（2024-03-05，5.6）吗？", "删除成功", H + "||2024-03-05;5.65"},
        // Readings stored before only numbers were taken, and a date the picker cannot show.
        {"text in place of a value", H + "||2024-03-01;5.6||2024-03-02;abc", 2, "2024-03-02", "abc",
         "确认要删除第2条记录（2024-03-02，abc）吗？", "删除成功", H + "||2024-03-01;5.6"},
        {"a date that is no date",
         H + "||2024-03-01;5.6||2024-3-2;6",
         2,
         nullptr,
         {},
         "确认要删除第2条记录（2024-3-2，6）吗？",
         "删除成功",
         H + "||2024-03-01;5.6"},
    };
    // Each case runs on a freshly loaded file and answers yes if asked. When the editors no longer
    // match the selected row, the reading they name is deleted, the first of twins when nothing is
    // selected. A value that no reading holds, or an empty one, asks nothing and shows the failure
    // note. Values are compared after mapping, so ５.６ finds 5.6 but never 5.65. A row whose date
    // cannot be parsed is deleted with its own text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.before);
        if (c.row)
            page.SelectRow(c.row);
        if (c.date)
            editors(c.date, c.value);
        dialogs.answer(true);
        page.DeleteReading();
        QStringList expected;
        if (!c.question.isEmpty())
            expected << c.question;
        expected << c.said;
        EXPECT_EQ(dialogs.texts(), expected);
        if (!c.question.isEmpty()) {
            EXPECT_EQ(dialogs.boxes[0].title, "删除确认");
        }
        EXPECT_EQ(file(), gbk(c.after));
        // Cases that asked nothing leave their answer unused, so it is dropped before the next
        // case.
        dialogs.answers.clear();
    }
}

TEST_F(SeriesPage, OnlyANumberIsTakenAsAReadingButTextAlreadyStoredCanBeMended) {
    const QString message = QStringLiteral("检测值必须是数字，例如 5.6");
    const QString stored = H + "||2024-03-01;5.6||2024-03-02;高";
    // Each value is refused on add and on modify, before any question, with the numbers-only
    // message: a unit, a minus sign, two points, a tab, an exponent, a lone point or words.
    for (const QString &v : {QStringLiteral("abc"), QStringLiteral("6.2mmol"), QStringLiteral("５.６mmol"),
                             QStringLiteral("-5"), QStringLiteral("5.6.7"), QStringLiteral("\t6"),
                             QStringLiteral("1e1"), QStringLiteral("."), QStringLiteral("偏高")}) {
        for (const bool modify : {false, true}) {
            SCOPED_TRACE(v.toStdString() + (modify ? " modify" : " add"));
            open(stored);
            page.SelectRow(2);
            editors("2024-03-02", v);
            focusCount = 0;
            EXPECT_FALSE(modify ? page.ModifyReading() : page.AddReading());
            ASSERT_EQ(dialogs.texts(), QStringList{message}) << "no question before the refusal";
            EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error);
            EXPECT_EQ(focusCount, 1);
            EXPECT_EQ(file(), gbk(stored));
        }
    }
    // The stored text still shows, and a number mends it.
    open(stored);
    EXPECT_EQ(page.rows().rows[2][2], "高");
    page.SelectRow(2);
    // "12,5" replaces the stored text as 12.5.
    editors("2024-03-02", "12,5");
    dialogs.answer(true);
    ASSERT_TRUE(page.ModifyReading());
    EXPECT_EQ(file(), gbk(H + "||2024-03-01;5.6||2024-03-02;12.5"));
}

TEST_F(SeriesPage, GridShowsDateOrderWhileTheFileKeepsTheOrderWritten) {
    // Back-filled 11.28 after 12.11, a second reading of 12.6, and a date no one can read.
    const QString written =
        H + "||2026-12-06;5.1||2026-12-11;5.6||bad-date;7||2026-11-28;6.3||2026-12-06;5.2";
    open(written);
    QStringList shown;
    // Grid order: 11-28, then the two 12-06 readings in file order, then 12-11, with the
    // unreadable date last; the first column numbers the rows.
    for (int r = 1; r <= page.rows().readingCount(); ++r)
        shown << page.rows().rows[r][0] + " " + page.rows().rows[r][1] + " " + page.rows().rows[r][2];
    EXPECT_EQ(shown, (QStringList{"1 2026-11-28 6.3", "2 2026-12-06 5.1", "3 2026-12-06 5.2",
                                  "4 2026-12-11 5.6", "5 bad-date 7"}));

    // Modify names and changes the reading shown at the row, and follows it to its new place.
    page.SelectRow(4);
    editors("2026-11-01", "5.9");
    dialogs.answer(true);
    ASSERT_TRUE(page.ModifyReading());
    EXPECT_EQ(dialogs.boxes[0].text, "确认要修改第4条记录？");
    EXPECT_EQ(file(),
              gbk(H + "||2026-12-06;5.1||2026-11-01;5.9||bad-date;7||2026-11-28;6.3||2026-12-06;5.2"));
    // Moved to 2026-11-01, the reading sorts first, and the current row goes with it to 1.
    EXPECT_EQ(page.currentRow(), 1);
    EXPECT_EQ(page.rows().rows[1][1], "2026-11-01");

    // Delete the same way; the rest of the file keeps its order.
    dialogs.clear();
    // Row 3 is now the first 12-06 reading, 5.1; the other readings keep their file order.
    page.SelectRow(3);
    dialogs.answer(true);
    ASSERT_TRUE(page.DeleteReading());
    EXPECT_EQ(dialogs.boxes[0].text, "确认要删除第3条记录（2026-12-06，5.1）吗？");
    EXPECT_EQ(file(), gbk(H + "||2026-11-01;5.9||bad-date;7||2026-11-28;6.3||2026-12-06;5.2"));

    // An added reading is written last and shown at its date, where the current row goes.
    editors("2026-11-30", "4.8");
    ASSERT_TRUE(page.AddReading());
    EXPECT_TRUE(file().endsWith("||2026-12-06;5.2||2026-11-30;4.8"));
    // 4.8 on 11-30 sorts after 11-01 and 11-28 into row 3, while fileNumberOf gives its place in
    // the file, fifth after the header.
    EXPECT_EQ(page.currentRow(), 3);
    EXPECT_EQ(page.rows().rows[3], (std::array<QString, 3>{"3", "2026-11-30", "4.8"}));
    EXPECT_EQ(page.fileNumberOf(3), 5);
}

TEST_F(SeriesPage, ADateAfterTodayIsSavedOnlyWhenTheUserSaysSo) {
    // The clock stands at 23:59 on 2024-03-10: that day asks nothing, while the next day and later
    // ask, with Cancel as the default button.
    FixedClock clock(QDateTime(QDate(2024, 3, 10), QTime(23, 59)));
    radirivo::SeriesPage dated(SeriesKind::Fasting, dialogs, store, clock);
    const QString question = QStringLiteral("检测日期在今天之后，确定要保存吗？");
    home.write("BeforEate.txt", gbk(three));
    dated.Load();
    struct Case {
        const char *date;
        bool asked;
    } cases[] = {{"2024-03-10", false}, {"2024-03-11", true}, {"2025-01-01", true}};
    for (const Case &c : cases) {
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.date) + (ok ? " ok" : " cancel"));
            // The file is rewritten before each pass, so an earlier save does not carry over.
            home.write("BeforEate.txt", gbk(three));
            dialogs.clear();
            dated.date = QDate::fromString(c.date, "yyyy-MM-dd");
            dated.value = "5.6";
            if (c.asked)
                dialogs.answer(ok);
            const bool added = dated.AddReading();
            ASSERT_EQ(dialogs.texts(), c.asked ? QStringList{question} : QStringList{});
            if (c.asked) {
                EXPECT_EQ(dialogs.boxes[0].defaultButton, Dialogs::DefaultButton::Cancel);
            }
            EXPECT_EQ(added, !c.asked || ok);
            EXPECT_EQ(file(), gbk(added ? three + "||" + c.date + ";5.6" : three));
        }
    }
    // Modify asks it before its own question; Cancel there changes nothing.
    home.write("BeforEate.txt", gbk(three));
    dated.Load();
    dated.SelectRow(1);
    dated.date = QDate(2024, 3, 12);
    dialogs.clear();
    // The future-date question comes before the confirmation, so a single no ends the modify.
    dialogs.answer(false);
    EXPECT_FALSE(dated.ModifyReading());
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_EQ(file(), gbk(three));
}

TEST_F(SeriesPage, EmptySeriesKeepsItsHeaderAndSaysThereIsNothingToChange) {
    // A header-only file has no current row; modify and delete each report there is nothing to
    // change, and both queued yes answers go unused.
    open(H);
    EXPECT_EQ(page.currentRow(), 0);
    editors("2024-03-01", "5.6");
    dialogs.answer(true);
    dialogs.answer(true);
    EXPECT_FALSE(page.ModifyReading());
    EXPECT_FALSE(page.DeleteReading());
    EXPECT_EQ(dialogs.texts(), (QStringList{"没有可修改的记录", "没有可删除的记录"}));
    EXPECT_EQ(file(), gbk(H));
}

TEST_F(SeriesPage, CurrentRowFollowsTheRebuiltGrid) {
    open(three);
    EXPECT_EQ(page.currentRow(), 1) << "a filled grid starts on its first reading";
    page.SelectRow(3);
    editors("2024-03-03", "7.0");
    dialogs.answer(true);
    ASSERT_TRUE(page.DeleteReading());
    // Deleting the last of three rows moves the current row up to the new last row.
    EXPECT_EQ(page.currentRow(), 2) << "the last row went, so the current row moves up";
}

} // namespace
