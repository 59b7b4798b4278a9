/*
 * Checks the printer from pdfFilePrinter, whose begin and end bracket painting on a QPainter. An
 * existing file must keep its old bytes while the page is drawn and hold a PDF only after end. For
 * a target in a missing folder, begin still succeeds, and the failure, with a message naming the
 * file, comes only from end.
 */
#include "platform/Printer.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(Printer, APdfFileIsReplacedOnlyWhenItsPageIsWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("page.pdf");
    // Known old content lets the test see whether begin or the drawing touched the file.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the page printed last week");
    old.close();

    auto pdf = pdfFilePrinter(path);
    QPainter painter;
    QString why;
    ASSERT_TRUE(pdf->begin(painter, &why)) << why.toStdString();
    painter.drawText(100, 100, QStringLiteral("血糖"));
    QFile during(path);
    ASSERT_TRUE(during.open(QIODevice::ReadOnly));
    EXPECT_EQ(during.readAll(), "the page printed last week") << "untouched while the page is drawn";
    during.close();
    ASSERT_TRUE(pdf->end(painter, &why)) << why.toStdString();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The PDF header appears only after end has written the finished page.
    EXPECT_TRUE(after.readAll().startsWith("%PDF-"));

    // A folder that does not exist: told, and nothing is written.
    auto nowhere = pdfFilePrinter(dir.filePath("no/such/page.pdf"));
    // The same painter is reused after end; begin does not look at the folder, so the missing
    // folder only shows when end tries to write.
    ASSERT_TRUE(nowhere->begin(painter, &why));
    EXPECT_FALSE(nowhere->end(painter, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("无法写入文件“page.pdf”"))) << why.toStdString();
}

} // namespace
