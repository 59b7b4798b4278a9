#include "info/Form5.h"

#include "accounts/ProgramState.h"
#include "info/SilentWebPage.h"
#include "platform/ServiceTrust.h"

#include <QCloseEvent>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace radirivo {

namespace {

// The browser stands 20 twips in from the left edge.
constexpr int browserLeft = 1;

} // namespace

Form5::Form5(const bool &exitRequested, QWidget *parent) : QWidget(parent), exitRequested_(exitRequested) {
    setObjectName(QStringLiteral("Form5"));
    setWindowFlag(Qt::Window);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("管理登陆")); // management login
    resize(640, 480);

    WebBrowser3 = new QWebEngineView(this);
    WebBrowser3->setObjectName(QStringLiteral("WebBrowser3"));
    WebBrowser3->setAccessibleName(QStringLiteral("后台管理页面")); // the management page
    // Silent from the first download on: no script of the page opens a box.
    WebBrowser3->setPage(new SilentWebPage(WebBrowser3));
    // The engine checks certificates against its own store, which knows nothing
    // of the CA file the program trusts for its service.
    connect(WebBrowser3->page(), &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError &failure) { answerCertificateError(failure); });
    WebBrowser3->setGeometry(browserLeft, 0, width() - browserLeft, height());
    WebBrowser3->load(QUrl(pageUrl(programState().ServerBaseUrl)));
}

void Form5::answerCertificateError(QWebEngineCertificateError failure) {
    const ServiceTrust &trust = ServiceTrust::program();
    if (failure.isOverridable() && trust.vouchesFor(failure.url(), failure.certificateChain())) {
        failure.acceptCertificate();
        return;
    }
    failure.rejectCertificate();
    QList<QSslError> errors;
    switch (failure.type()) {
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
        errors.append(QSslError(QSslError::UnableToGetLocalIssuerCertificate));
        break;
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        errors.append(QSslError(QSslError::HostNameMismatch));
        break;
    case QWebEngineCertificateError::CertificateDateInvalid:
        // The engine does not say which end of the period was passed; past it is the usual case.
        errors.append(QSslError(QSslError::CertificateExpired));
        break;
    case QWebEngineCertificateError::CertificateRevoked:
        errors.append(QSslError(QSslError::CertificateRevoked));
        break;
    default:
        break;
    }
    CertificateNotice::program().sayOnce(trust.describeFailure(failure.url(), errors, failure.description()));
}

QString Form5::pageUrl(const QString &serverBaseUrl) {
    return serverBaseUrl + QStringLiteral("/info_sugar/Email/login.asp");
}

void Form5::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (isMinimized())
        return;
    WebBrowser3->setGeometry(browserLeft, 0, qMax(0, width() - browserLeft), height());
}

void Form5::closeEvent(QCloseEvent *event) {
    if (exitRequested_) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

Form5 *openMailPage(QWidget *owner, const bool &exitRequested) {
    auto *form = owner->findChild<Form5 *>(QStringLiteral("Form5"), Qt::FindDirectChildrenOnly);
    if (!form)
        form = new Form5(exitRequested, owner);
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

} // namespace radirivo
