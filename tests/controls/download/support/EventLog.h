#pragma once

#include "download/DownLoadControl.h"

#include <QStringList>

namespace radirivo::download::test {

// Every event a control raises, as "Name(argument)", in order.
class EventLog {
public:
    explicit EventLog(DownLoadControl &control);

    QStringList all;

    // The events without the per-pass progress reports, so a sequence reads the same
    // however the network split the body.
    QStringList milestones() const;
    // The arguments of every event of one name, in order.
    QStringList argumentsOf(const QString &event) const;
    void clear() { all.clear(); }
};

} // namespace radirivo::download::test
