#pragma once

#include <QPushButton>

namespace radirivo {

// A button carrying its system name and, for screen readers, its caption.
inline QPushButton *namedButton(const QString &name, const QString &caption, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

} // namespace radirivo
