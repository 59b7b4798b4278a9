#include "startup/Commands.h"

namespace radirivo {

CommandOutcome interpretCommand(const QString &command) {
    CommandOutcome out;
    // Both tests run on every command; anything else is accepted and ignored.
    if (command == QLatin1String("Active"))
        out.show = true;
    const QLatin1String prefix("CommandLine=");
    if (command.startsWith(prefix)) {
        // "A new copy was started with a command line" / "the command line is:"
        out.appendToLog =
            QStringLiteral("\r\n新程序曾以命令行形式运行\r\n命令行为：\r\n") + command.mid(prefix.size());
    }
    return out;
}

} // namespace radirivo
