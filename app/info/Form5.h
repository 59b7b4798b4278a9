#pragma once

#include <QWidget>

class QWebEngineCertificateError;
class QWebEngineView;

namespace radirivo {

// The mail page: the service's management login page in an embedded browser.
// Closing it only hides it, so it keeps its page between openings, until the
// program exits.
class Form5 : public QWidget {
    Q_OBJECT
public:
    // exitRequested is the program's ExitRequested, read at each close request.
    explicit Form5(const bool &exitRequested, QWidget *parent = nullptr);

    // The page's address under the service's base address.
    static QString pageUrl(const QString &serverBaseUrl);

    QWebEngineView *WebBrowser3;

    // A certificate the engine does not trust is accepted only where the
    // service's authority vouches for it (ServiceTrust); any other is refused
    // and said once.
    static void answerCertificateError(QWebEngineCertificateError failure);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    const bool &exitRequested_;
};

// Shows owner's mail page as a modal window: the first call creates it as a
// window of owner and loads the page, later calls show that same window with
// the page it holds. It goes when owner goes.
Form5 *openMailPage(QWidget *owner, const bool &exitRequested);

} // namespace radirivo
