#pragma once

#include <QLinearGradient>
#include <QPixmap>

namespace radirivo {

// The notice's hint picture: a stretch of taskbar with its notification area,
// the program's icon there, an arrow pointing at it and a caption saying that
// the program hides there and comes out on a click.
class NoticeHint {
public:
    static constexpr int width = 237;
    static constexpr int height = 96;
    // The taskbar along its bottom edge, so the window can carry it on.
    static constexpr int taskbarHeight = 30;
    // Its fill for a taskbar whose top edge is at y.
    static QLinearGradient taskbarFill(qreal top);

    // The caption, one text a line: "the program hides here", "click the icon
    // and it comes out".
    static QStringList caption();
    // Drawn for a screen of the given pixel density, so it stays sharp.
    static QPixmap draw(qreal devicePixelRatio = 1.0);
};

} // namespace radirivo
