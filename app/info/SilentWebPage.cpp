/*
 * Replaces each script dialog hook and the console hook of the page with one that does nothing.
 */
#include "info/SilentWebPage.h"

namespace radirivo {

SilentWebPage::SilentWebPage(QObject *parent) : QWebEnginePage(parent) {}

void SilentWebPage::javaScriptAlert(const QUrl &, const QString &) {}

// A question nobody sees is answered as if cancelled.
bool SilentWebPage::javaScriptConfirm(const QUrl &, const QString &) {
    return false;
}

// Returning false tells the script its prompt was cancelled, and result is never written.
bool SilentWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) {
    return false;
}

void SilentWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                             const QString &) {}

} // namespace radirivo
