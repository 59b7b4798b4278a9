/*
 * Records every signal of a DownLoadControl as a text line "Name(argument)" in the public list
 * all, in the order the signals are raised. It offers two filtered views of that list. milestones
 * drops the progress events and the receiving status, and argumentsOf extracts the argument text
 * of one event name.
 */
#include "support/EventLog.h"

namespace radirivo::download::test {

namespace {
// Dropped by milestones along with the progress reports.
const QString kReceiving = QStringLiteral("StatusChange(Recieving File, Inputting DATA to File.)");
}

EventLog::EventLog(DownLoadControl &control) {
    // Makes a slot for a signal with one string argument. The name is captured by value because
    // the slot outlives this call.
    const auto text = [this](const QString &name) {
        return [this, name](const QString &argument) {
            all << name + QLatin1Char('(') + argument + QLatin1Char(')');
        };
    };
    // The same for integer signals; for example, Percent with 50 records "Percent(50)".
    const auto number = [this](const QString &name) {
        return [this, name](qint32 argument) { all << QStringLiteral("%1(%2)").arg(name).arg(argument); };
    };
    QObject::connect(&control, &DownLoadControl::DLComplete,
                     [this] { all << QStringLiteral("DLComplete()"); });
    QObject::connect(&control, &DownLoadControl::DLError, text(QStringLiteral("DLError")));
    QObject::connect(&control, &DownLoadControl::DLECode, number(QStringLiteral("DLECode")));
    QObject::connect(&control, &DownLoadControl::RecievedBytes, number(QStringLiteral("RecievedBytes")));
    QObject::connect(&control, &DownLoadControl::Percent, number(QStringLiteral("Percent")));
    QObject::connect(&control, &DownLoadControl::StatusChange, text(QStringLiteral("StatusChange")));
    QObject::connect(&control, &DownLoadControl::Rate, text(QStringLiteral("Rate")));
    QObject::connect(&control, &DownLoadControl::TimeLeft, text(QStringLiteral("TimeLeft")));
    QObject::connect(&control, &DownLoadControl::ConnectionState, text(QStringLiteral("ConnectionState")));
    // The URL is recorded in its string form.
    QObject::connect(&control, &DownLoadControl::SecureConnectionFailed, [this](const QUrl &url) {
        all << QStringLiteral("SecureConnectionFailed(%1)").arg(url.toString());
    });
}

QStringList EventLog::milestones() const {
    QStringList kept;
    for (const QString &e : all)
        if (!e.startsWith(QLatin1String("Rate(")) && !e.startsWith(QLatin1String("TimeLeft(")) &&
            !e.startsWith(QLatin1String("RecievedBytes(")) && !e.startsWith(QLatin1String("Percent(")) &&
            e != kReceiving)
            kept << e;
    return kept;
}

QStringList EventLog::argumentsOf(const QString &event) const {
    QStringList args;
    // The prefix includes '(' so that an event name cannot match a longer name. For "Percent(50)"
    // the argument is the text between the prefix and the final ')', giving "50".
    const QString prefix = event + QLatin1Char('(');
    for (const QString &e : all)
        if (e.startsWith(prefix))
            args << e.mid(prefix.size(), e.size() - prefix.size() - 1);
    return args;
}

} // namespace radirivo::download::test
