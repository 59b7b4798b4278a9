#pragma once

#include "accounts/ProgramState.h"
#include "platform/Dialogs.h"

#include <QObject>
#include <QString>
#include <functional>

namespace radirivo {

class ExchangeChannel;
class ReadingStore;
class RequestLimiter;

// The upload of both series to the service under the logged-in account, which
// the two buttons "同步到服务器 >>" start. The request goes through the main
// window's request browser, whose one reply handler shows the service's answer.
class ReadingUpload : public QObject {
    Q_OBJECT
public:
    ReadingUpload(const ProgramState &state, RequestLimiter &limit, Dialogs &dialogs,
                  ExchangeChannel &browser, const ReadingStore &store, QObject *parent = nullptr);

    // Opens the registration window modally; the window layer provides it.
    std::function<void()> openRegistration;

    // Command12 and Command11.
    void UploadReadings();

private:
    // A page of the browser: an upload that got no page of the service is told,
    // never left silent. Replies of the service are the main window's to show.
    void pageComplete(const QUrl &url);

    const ProgramState &state_;
    RequestLimiter &limit_;
    Dialogs &dialogs_;
    ExchangeChannel &browser_;
    const ReadingStore &store_;
};

} // namespace radirivo
