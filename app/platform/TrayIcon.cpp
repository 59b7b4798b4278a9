/*
 * Wraps one Qt tray icon: AddTrayIcon creates it on first use, then each call refreshes its
 * picture, tip and menu and shows it. RemoveTrayIcon hides it and detaches the menu but keeps the
 * object for a later add. Clicks come out as leftClicked or rightClicked.
 */
#include "platform/TrayIcon.h"

#include "platform/GbkText.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace radirivo {

QString TrayIcon::fitTip(const QString &tip) {
    // One byte of the field goes to the closing NUL, so at most 63 GBK bytes of tip remain.
    return cutToGbkBytes(tip, tipFieldBytes - 1);
}

TrayIcon::TrayIcon(QObject *parent) : QObject(parent) {}

TrayIcon::~TrayIcon() {
    RemoveTrayIcon();
}

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::AddTrayIcon(QWidget *owner, QMenu *menu, const QString &tip) {
    owner_ = owner;
    menu_ = menu;
    tip_ = fitTip(tip);
    if (!icon_) {
        icon_ = new QSystemTrayIcon(this);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger)
                emit leftClicked();
            else if (why == QSystemTrayIcon::Context)
                emit rightClicked();
        });
    }
    icon_->setIcon(owner ? owner->windowIcon() : QIcon());
    icon_->setToolTip(tip_);
    icon_->setContextMenu(menu);
    icon_->show();
}

void TrayIcon::RemoveTrayIcon() {
    if (icon_) {
        icon_->hide();
        icon_->setContextMenu(nullptr);
    }
}

QWidget *TrayIcon::owner() const {
    return owner_;
}

QMenu *TrayIcon::menu() const {
    return menu_;
}

// After RemoveTrayIcon the icon object still exists but is hidden, so this reads false.
bool TrayIcon::isAdded() const {
    return icon_ && icon_->isVisible();
}

} // namespace radirivo
