#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace radirivo::download {

class DownLoadControl;

// What the property dialog edits, apart from its widgets: the six settings of one
// control as the user has them on screen, whether anything changed, and the order in
// which they are written back.
class PropertyPage {
public:
    QString url;
    QString saveLocation;
    QString chunk; // as typed or chosen
    bool preserve = false;
    bool onlineCheck = false;
    bool prompt = false;
    bool changed = false;

    // The chunk sizes offered, in bytes.
    static QStringList chunkSizes();

    // Takes the control's values; the page is unchanged afterwards.
    void load(const DownLoadControl &control);
    // Writes SaveLocation, CHUNK, URL, KeepType, OnlineCheck and PromptOverwrite, in
    // that order. A chunk size that is not a whole number of at least one byte writes
    // nothing and gives the reason.
    std::optional<QString> apply(DownLoadControl &control);
};

} // namespace radirivo::download
