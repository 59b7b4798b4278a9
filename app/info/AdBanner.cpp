/*
 * Shows one picture scaled to cover a fixed-height, width-expanding banner. loadPicture swaps the
 * picture and repaints, setLink keeps the link and shows it as tool tip and accessible
 * description, and paintEvent draws the last picture that loaded.
 */
#include "info/AdBanner.h"

#include <QImageReader>
#include <QPainter>

namespace radirivo {

AdBanner::AdBanner(QWidget *parent) : ClickableLabel(QString(), parent) {
    setObjectName(QStringLiteral("Picture6"));
    setAccessibleName(QStringLiteral("广告")); // advertisement
    setFixedHeight(bannerHeight);
    setMinimumWidth(1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
}

// The image is decoded before anything is replaced, so an unreadable file leaves picture_ and
// path_ untouched.
bool AdBanner::loadPicture(const QString &path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    picture_ = QPixmap::fromImage(image);
    path_ = path;
    update();
    return true;
}

void AdBanner::setLink(const QString &link) {
    link_ = link;
    setToolTip(link);
    setAccessibleDescription(link);
}

void AdBanner::paintEvent(QPaintEvent *) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled to cover the banner and centred: what does not fit goes equally
    // from both sides, and nothing is stretched out of shape.
    const QSizeF covering = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // Example: a 400x100 picture on an 800x90 banner is doubled to 800x200, so it starts at y -55
    // and loses 55 pixels at the top and 55 at the bottom.
    const QRectF target((width() - covering.width()) / 2, (height() - covering.height()) / 2,
                        covering.width(), covering.height());
    painter.drawPixmap(target, picture_, QRectF(picture_.rect()));
}

} // namespace radirivo
