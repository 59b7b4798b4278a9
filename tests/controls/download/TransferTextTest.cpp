#include "download/TransferText.h"

#include <gtest/gtest.h>

using namespace radirivo::download;

TEST(TransferText, SpeedTextFollowsItsRanges) {
    const struct {
        double bytesPerSecond;
        const char *text;
    } cases[] = {
        {0, "0 Bytes/S"},         {512, "512 Bytes/S"},   {2.5, "2 Bytes/S"}, // ties go to the even neighbour
        {1022.5, "1022 Bytes/S"}, {1023, "1023 Bytes/S"}, {1023.5, ""},       // between the two ranges
        {1024, "1 KB/S"},         {1536, "1.5 KB/S"},     {2500, "2.44 KB/S"},
        {1048575, "1024 KB/S"},   {1048576, ""},          {-1, ""},
    };
    const QLocale c = QLocale::c();
    for (const auto &row : cases)
        EXPECT_EQ(speedText(row.bytesPerSecond, c), QString::fromUtf8(row.text)) << row.bytesPerSecond;
}

TEST(TransferText, SpeedTextWritesTheLocalesDecimalSeparator) {
    EXPECT_EQ(speedText(1536, QLocale(QLocale::German)), QStringLiteral("1,5 KB/S"));
}

TEST(TransferText, TimeTextFollowsItsRanges) {
    const struct {
        float seconds;
        const char *text;
    } cases[] = {
        {0, "0 sec"},
        {59, "59 sec"},
        {58.5f, "59 sec"}, // whole seconds, ties away from zero
        {61, "1 min 1 sec"},
        {90.5f, "1 min 30 sec"},
        {119.6f, "1 min 0 sec"}, // seconds round, minutes floor
        {3599, "59 min 59 sec"},
        {59.5f, "0 hr 1 min"},
        {3600, "1 hr 0 min"}, // between 59 and 60: hours
        {7199, "1 hr 0 min"},
        {-30, "-1 hr 0 min"},
        {1e9f, "277777 hr 47 min"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(timeText(row.seconds), QString::fromUtf8(row.text)) << row.seconds;
}

TEST(TransferText, KeepTypeNameJoinsTheSaveStemAndTheUrlExtension) {
    const struct {
        const char *url;
        const char *saveLocation;
        std::optional<QString> name;
    } cases[] = {
        {"http://host/AD/AD_1.JPG", "C:\\file1.tmp", QStringLiteral("C:\\file1.JPG")},
        {"http://host/Nav.htm", "/run/user/1000/file1.tmp", QStringLiteral("/run/user/1000/file1.htm")},
        // No dot near the end of the address: the whole address is the "extension".
        {"http://host/data", "/tmp/file1.tmp", QStringLiteral("/tmp/file1.http://host/data")},
        // No dot near the end of the save location: the stem is empty.
        {"http://host/a.zip", "/tmp/download", QStringLiteral("zip")},
        // Too short to search the last six characters.
        {"a.zip", "/tmp/file1.tmp", std::nullopt},
        {"http://host/a.zip", "f.tmp", std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(keepTypeName(QString::fromUtf8(row.url), QString::fromUtf8(row.saveLocation)), row.name)
            << row.url << " " << row.saveLocation;
}
