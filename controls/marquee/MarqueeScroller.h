#pragma once

#include "marquee/DotFont.h"

#include <QList>
#include <QString>
#include <vector>

namespace radirivo::marquee {

// What the marquee shows, tick by tick, as a band of dots 16 high: the text
// between two pads of blanks one band wide, N characters of it at a time,
// moved one dot per tick. Pixel positions follow the sign's geometry of
// 6 x 6 pixels a dot, 96 pixels a character; every position is a whole dot.
class MarqueeScroller {
public:
    static constexpr int DotPixels = 6;
    static constexpr int BandDots = DotFont::GlyphDots;
    static constexpr int CellPixels = BandDots * DotPixels;

    explicit MarqueeScroller(const DotFont &font);

    void setText(const QString &text);
    void setScrollMode(int mode) { scrollMode_ = mode; }
    // The band's width in pixels, cut to whole dots. N, the characters drawn
    // each tick, covers the band plus the one coming in.
    void setBandWidth(int widthPixels);
    int bandWidth() const { return width_; }
    int cells() const { return cells_; }

    // The next tick starts the text again from its edge.
    void requestRestart() { restart_ = true; }
    void cancelRestart() { restart_ = false; }
    bool restartPending() const { return restart_; }
    int position() const { return position_; } // P, 1-based in the padded text
    int shift() const { return shift_; }       // S, dots

    // One tick of tAni: draws the window at the current position into a clear
    // band, then moves one dot on, wrapping at the end of the padded text.
    void tick();

    void clear();
    // Lights the glyph's dots of columns cmin <= c < cmax at (x + (c - s) * 6, r * 6).
    void DrawChar(qint16 code, int x, int cmin, int cmax, int s);
    // Draws N characters: in mode 0 from x rightwards with the first one's
    // first s columns hidden, otherwise from x (the last one) leftwards.
    void DrawWindow(const QList<qint16> &window, int x, int s);

    int dotColumns() const { return width_ / DotPixels; }
    bool lit(int dotColumn, int row) const;

private:
    QList<qint16> windowAt(int position) const;
    int wrapLength() const { return int(codes_.size()) + cells_ + 1; } // L + N + 1

    const DotFont &font_;
    QList<qint16> codes_;
    int scrollMode_ = 0;
    int width_ = 0;
    int cells_ = 1;
    bool restart_ = true;
    int position_ = 0;
    int shift_ = 0;
    std::vector<bool> dots_; // row-major, dotColumns() a row
};

} // namespace radirivo::marquee
