#pragma once

#include "platform/ClickableLabel.h"

#include <QPixmap>

namespace radirivo {

// The banner Picture6 across the top of the main window. Its picture keeps its
// proportions and covers the banner, centred, so a picture made for a narrower
// window still fills a wider one without being stretched out of shape. A click opens the banner's link,
// which its tool tip shows. Hidden, it keeps its place, so the window's
// content does not jump when a view has no picture.
class AdBanner : public ClickableLabel {
    Q_OBJECT
public:
    static constexpr int bannerHeight = 90;

    explicit AdBanner(QWidget *parent = nullptr);

    // Shows the picture file; false, and the picture on screen kept, when it
    // cannot be read as a picture.
    bool loadPicture(const QString &path);
    QString picturePath() const { return path_; }

    QString link() const { return link_; }
    void setLink(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture_;
    QString path_;
    QString link_;
};

} // namespace radirivo
