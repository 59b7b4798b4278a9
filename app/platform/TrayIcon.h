#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace radirivo {

// The notification-area icon of the main window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The tip lives in a 64-byte field that also holds the closing NUL.
    static constexpr int tipFieldBytes = 64;
    static QString fitTip(const QString &tip);

    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    void AddTrayIcon(QWidget *owner, QMenu *menu, const QString &tip);
    void RemoveTrayIcon();

    bool isAdded() const;
    QString tip() const { return tip_; }
    QWidget *owner() const;
    QMenu *menu() const;
    // False where the desktop has no notification area.
    static bool available();

signals:
    void leftClicked();
    void rightClicked();

private:
    QSystemTrayIcon *icon_ = nullptr;
    QPointer<QWidget> owner_;
    QPointer<QMenu> menu_;
    QString tip_;
};

} // namespace radirivo
