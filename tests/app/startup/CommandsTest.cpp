/*
 * Checks interpretCommand case by case. Only the exact, case-sensitive text "Active" asks for the
 * window to be shown. Only the case-sensitive "CommandLine=" prefix yields a log entry, which is a
 * fixed CRLF-separated heading followed by whatever follows the prefix, even when nothing does.
 */
#include "startup/Commands.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(Commands, ExactActiveAndCommandLinePrefix) {
    struct Case {
        QString command;
        bool show;
        std::optional<QString> log;
    } cases[] = {
        {"Active", true, std::nullopt},
        {"active", false, std::nullopt},
        {"Active ", false, std::nullopt},
        {"CommandLine=abc", false, QStringLiteral("\r\n新程序曾以命令行形式运行\r\n命令行为：\r\nabc")},
        {"CommandLine=", false, QStringLiteral("\r\n新程序曾以命令行形式运行\r\n命令行为：\r\n")},
        {"commandline=abc", false, std::nullopt},
        {"Quit", false, std::nullopt},
    };
    // Each failure is streamed with its command text, so the failing row is named in the output.
    for (const Case &c : cases) {
        const CommandOutcome out = interpretCommand(c.command);
        EXPECT_EQ(out.show, c.show) << c.command.toStdString();
        EXPECT_EQ(out.appendToLog, c.log) << c.command.toStdString();
    }
}

} // namespace
