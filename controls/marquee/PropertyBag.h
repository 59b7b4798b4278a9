#pragma once

#include <QString>
#include <QVariant>

namespace radirivo::marquee {

// Where a host keeps a control's design-time properties between sessions
// (its form file, its settings). The host implements it; the control reads
// and writes its keys through it, each with the default that stands for "not
// stored" (a bag may leave a default value out).
class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    virtual QVariant readProperty(const QString &name, const QVariant &defaultValue) = 0;
    virtual void writeProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) = 0;
};

} // namespace radirivo::marquee
