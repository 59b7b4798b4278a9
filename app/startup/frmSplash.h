#pragma once

#include "platform/Dialogs.h"
#include "startup/VersionCheck.h"

#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QMovie;
class QPushButton;

namespace radirivo {

class ExchangeChannel;

// The first window of the start-up: shows the loading animation while its
// VersionCheck loads the settings, asks the service for the version, offers an
// update and then hands over to the next window.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmSplash() override;

    // The opening steps: base address, settings, version request, decoration.
    void open();

    // What the check decides; the program sets its openNext (the next window).
    VersionCheck &versionCheck() { return *check_; }
    ExchangeChannel &channel() { return *channel_; }

    QTimer *Timer1; // the reply timer
    QTimer *Timer4; // the continue timer
    QLabel *Gif89a1;
    QLabel *lblLoading;
    QPushButton *cmdRetry; // never shown; continues the start-up

public slots:
    void Timer1_Timer();
    void Timer4_Timer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void decorate();

    ExchangeChannel *channel_;
    std::unique_ptr<VersionCheck> check_;
    QMovie *movie_ = nullptr;
};

} // namespace radirivo
