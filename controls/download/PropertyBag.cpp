/*
 * Maps a control's properties onto keys of one QSettings group. Writing a value equal to its
 * default removes the key, so reading it back yields that same default.
 */
#include "download/PropertyBag.h"

#include <QSettings>

namespace radirivo::download {

SettingsPropertyBag::SettingsPropertyBag(QSettings &settings, const QString &group)
    : settings_(settings), group_(group) {}

QString SettingsPropertyBag::key(const QString &name) const {
    // An empty group puts the key at the settings' top level, with no slash.
    return group_.isEmpty() ? name : group_ + QLatin1Char('/') + name;
}

QVariant SettingsPropertyBag::readProperty(const QString &name, const QVariant &defaultValue) {
    return settings_.value(key(name), defaultValue);
}

void SettingsPropertyBag::writeProperty(const QString &name, const QVariant &value,
                                        const QVariant &defaultValue) {
    if (value == defaultValue)
        settings_.remove(key(name));
    else
        settings_.setValue(key(name), value);
}

} // namespace radirivo::download
