#pragma once

#include <QString>
#include <functional>

class QTabWidget;
class QWidget;

namespace radirivo {

class Dialogs;
class ExchangeChannel;
class RequestLimiter;

// What the main window offers the pages that the areas add to it, so that no
// area needs to know the window itself.
class PageHost {
public:
    virtual ~PageHost() = default;

    // The tab control SSTab1: 0 the chart, 1 and 2 the readings, 3 to 5 the
    // information categories, 6 "Submit" (hidden: the request browser), 7 management.
    virtual QTabWidget *tabs() const = 0;
    // Appends an entry to the side panel, below the entries added before it.
    virtual void addSideEntry(QWidget *entry) = 0;
    virtual Dialogs &dialogs() const = 0;
    // The time of the last upload or information refresh: one limit for both,
    // cleared by every page change.
    virtual RequestLimiter &LastRequestTime() = 0;

    // WebBrowser2, the hidden request browser. Every page it completes goes
    // through the main window's one reply handler: the reply is copied into
    // Text3, shown when it is one of the replies shown as they stand, handed to
    // the information reply handler, and PageBusy is cleared.
    virtual ExchangeChannel &requestBrowser() = 0;
    // The information area's part of that handler; it receives every reply
    // text (trimmed of spaces) and stores the ones that hold its markers.
    virtual void setInformationReplyHandler(std::function<void(const QString &replyText)> handler) = 0;
    // PageBusy: the information page is being written.
    virtual bool pageBusy() const = 0;
    virtual void setPageBusy(bool busy) = 0;
};

} // namespace radirivo
