#pragma once

#include <QString>
#include <optional>

namespace radirivo {

// What a command from another process asks of the main window.
struct CommandOutcome {
    bool show = false;                  // "Active"
    std::optional<QString> appendToLog; // "CommandLine=" + text
};

CommandOutcome interpretCommand(const QString &command);

} // namespace radirivo
