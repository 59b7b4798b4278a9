#pragma once

#include "platform/UrlOpener.h"

#include <QStringList>

namespace radirivo::test {

// Keeps the addresses handed to the desktop instead of opening them.
class RecordedLinks : public UrlOpener {
public:
    void openAddress(const QString &address) override { opened << address; }
    QStringList opened;
};

} // namespace radirivo::test
