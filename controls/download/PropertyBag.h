#pragma once

#include <QString>
#include <QVariant>

class QSettings;

namespace radirivo::download {

// Where a host keeps a control's settings between runs. The control reads each key
// with its default and writes each with its default, so that a bag can leave out
// the values that equal their defaults.
class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    virtual QVariant readProperty(const QString &name, const QVariant &defaultValue) = 0;
    virtual void writeProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) = 0;
};

// A bag over one group of a QSettings file; a value equal to its default is removed
// rather than written.
class SettingsPropertyBag : public PropertyBag {
public:
    SettingsPropertyBag(QSettings &settings, const QString &group);
    QVariant readProperty(const QString &name, const QVariant &defaultValue) override;
    void writeProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) override;

private:
    QString key(const QString &name) const;

    QSettings &settings_;
    QString group_;
};

} // namespace radirivo::download
