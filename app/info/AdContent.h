#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

namespace radirivo {

struct ProgramState;

namespace download {
class DownLoadControl;
}

// The banner pictures "AD_0.JPG" to "AD_7.JPG" and the navigation page
// "Nav.htm", fetched again in the background whenever the service announced a
// stamp other than the one recorded in config.ini. One file at a time goes
// through the main window's download control dl1; Timer2 paces the refresh.
class AdContent : public QObject {
    Q_OBJECT
public:
    static constexpr int pictureCount = 8;
    static constexpr int Timer2IntervalMs = 3000;
    // The picture each view shows in the banner.
    enum Picture {
        Home = 0,
        Fasting = 1,
        PostMeal = 2,
        Exercise = 3,
        Diet = 4,
        Medication = 5,
        Navigation = 6
    };

    static QString pictureFile(int n); // "AD_" + n + ".JPG"
    static QString navPageFile();      // "Nav.htm"
    // Where a banner without a link of its own leads: the service's navigation page.
    static QString defaultLink(const QString &serverBaseUrl);
    // The link itself, or the default link when it holds nothing but spaces.
    static QString bannerLink(const QString &link, const QString &serverBaseUrl);
    // Label16's text for a download error code; nothing for a code without one.
    static std::optional<QString> DLECodeText(qint32 code);

    // folder is the program folder the files are written into. Timer2 is only
    // stopped here; the window starts it.
    AdContent(ProgramState &state, download::DownLoadControl &dl1, QTimer &Timer2, QString folder,
              QObject *parent = nullptr);

    // NavStamp, AdStamps and AdLinks from config.ini.
    void LoadAdSettings();
    // One tick: the navigation page when it is out of date, then the
    // lowest-numbered picture that is; the timer stops on reaching picture 7.
    void Timer2_Timer();
    // Fetches remote into local. local is replaced only by a complete transfer,
    // and atomically, so it always holds a whole file.
    void DownloadToFile(const QString &remote, const QString &local);
    // dl1's events.
    void dl1_DLComplete();
    void dl1_DLECode(qint32 code);

    // A download was asked for and has not completed. A transfer that failed
    // leaves it set, so nothing more is fetched in this run.
    bool DownloadBusy() const { return downloadBusy_; }
    int CurrentAdIndex() const { return currentAdIndex_; }

    // The points where pending window events run.
    std::function<void()> letEventsRun;
    // Label16, the download status label.
    std::function<void(const QString &text)> showDownloadStatus;

private:
    enum class Fetching { Nothing, NavPage, Picture };

    void yield();
    void fetch(Fetching what, const QString &remote, const QString &local);

    ProgramState &state_;
    download::DownLoadControl &dl1_;
    QTimer &Timer2_;
    QString folder_;
    bool downloadBusy_ = false; // DownloadBusy
    int currentAdIndex_ = 0;    // CurrentAdIndex
    Fetching fetching_ = Fetching::Nothing;
    bool completed_ = false; // DLComplete came during the running DownLoad
};

} // namespace radirivo
