/*
 * Copies a control's six settings into the page's fields and writes them back to the control. The
 * chunk size stays text until apply parses it, and both load and a successful apply reset changed
 * to false.
 */
#include "download/PropertyPage.h"

#include "download/DownLoadControl.h"

namespace radirivo::download {

QStringList PropertyPage::chunkSizes() {
    return {QStringLiteral("256"), QStringLiteral("512"), QStringLiteral("1024"), QStringLiteral("2048")};
}

void PropertyPage::load(const DownLoadControl &control) {
    saveLocation = control.SaveLocation();
    chunk = QString::number(control.CHUNK());
    url = control.URL();
    preserve = control.KeepType();
    onlineCheck = control.OnlineCheck();
    prompt = control.PromptOverwrite();
    changed = false;
}

std::optional<QString> PropertyPage::apply(DownLoadControl &control) {
    bool ok = false;
    // Surrounding spaces are allowed, so " 1024 " gives 1024; "0", "-5" or "1k" are refused before
    // any setter runs.
    const qint32 bytes = chunk.trimmed().toInt(&ok);
    if (!ok || bytes < 1)
        return QStringLiteral("The chunk size must be a whole number of bytes, such as 1024.");
    control.setSaveLocation(saveLocation);
    control.setCHUNK(bytes);
    control.setURL(url);
    control.setKeepType(preserve);
    control.setOnlineCheck(onlineCheck);
    control.setPromptOverwrite(prompt);
    changed = false;
    return std::nullopt;
}

} // namespace radirivo::download
