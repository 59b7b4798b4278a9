/*
 * Checks the local command channel: a CommandServer on a socket path passes each command to a
 * handler that answers true, or false with an error text, and sendCommand returns that answer as
 * an optional. The reply is awaited on a worker thread while the main thread pumps Qt events,
 * because the server handles its socket through the main thread's event loop.
 */
#include "platform/CommandChannel.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>

using namespace radirivo;

namespace {

TEST(CommandChannel, DeliversCommandsAndTheirAnswers) {
    QTemporaryDir dir;
    const QString socket = dir.filePath("cmd");
    QStringList received;
    CommandServer server(socket, [&](const QString &command, QString *error) {
        received << command;
        if (command == "refuse me") {
            *error = "no";
            return false;
        }
        return true;
    });
    ASSERT_TRUE(server.listen());

    // Calling sendCommand straight from this thread would wait on a server whose events could
    // never run, so the main thread keeps draining events every 5 ms until the reply is ready.
    auto ask = [&](const QString &command) {
        auto reply = std::async(std::launch::async, [&] { return sendCommand(socket, command); });
        while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return reply.get();
    };
    // A command with CR, LF and non-ASCII text must reach the handler whole, as a single command.
    const QString multiLine = QStringLiteral("CommandLine=第一行\r\n第二行");
    EXPECT_EQ(ask("Active"), std::optional<bool>(true));
    EXPECT_EQ(ask(multiLine), std::optional<bool>(true));
    EXPECT_EQ(ask("refuse me"), std::optional<bool>(false));
    EXPECT_EQ(received, (QStringList{"Active", multiLine, "refuse me"}));

    // With nobody listening on the path the result is nullopt, not false, so "no listener" stays
    // distinct from "command refused".
    EXPECT_EQ(sendCommand(dir.filePath("nobody"), "Active", 200), std::nullopt);
}

} // namespace
