#include "marquee/MarqueeScroller.h"

namespace radirivo::marquee {

namespace {

constexpr qint16 Space = ' ';

int floorDiv(int a, int b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

MarqueeScroller::MarqueeScroller(const DotFont &font) : font_(font) {}

void MarqueeScroller::setText(const QString &text) {
    codes_ = DotFont::characterCodes(text);
}

void MarqueeScroller::setBandWidth(int widthPixels) {
    width_ = qMax(0, widthPixels - widthPixels % DotPixels);
    // Enough characters to cover the band, plus the one sliding in: a band
    // that is not whole characters wide would otherwise leave its right edge
    // dark until the next character arrives whole.
    cells_ = (width_ + CellPixels - 1) / CellPixels + 1;
    dots_.assign(size_t(dotColumns()) * BandDots, false);
}

QList<qint16> MarqueeScroller::windowAt(int position) const {
    // The padded text is N blanks, the text, N blanks; past either end is blank too.
    QList<qint16> window(cells_, Space);
    for (int i = 0; i < cells_; ++i) {
        const qsizetype k = qsizetype(position) + i - cells_ - 1;
        if (k >= 0 && k < codes_.size())
            window[i] = codes_[k];
    }
    return window;
}

void MarqueeScroller::tick() {
    const int end = wrapLength();
    if (restart_) {
        shift_ = 0;
        position_ = scrollMode_ != 0 ? end : 1;
        restart_ = false;
    }
    // A text shortened while stopped, or a change of direction without a
    // restart, can leave P outside the padded text: it wraps at once rather
    // than running away from a wrap that tests for equality.
    if (scrollMode_ != 0) {
        if (position_ < 1 || position_ > end)
            position_ = end;
        clear();
        DrawWindow(windowAt(position_), width_ - CellPixels, shift_);
        if (--shift_ <= -BandDots) {
            shift_ = 0;
            if (--position_ <= 1)
                position_ = end;
        }
    } else {
        if (position_ < 1 || position_ > end)
            position_ = 1;
        clear();
        DrawWindow(windowAt(position_), 0, shift_);
        if (++shift_ >= BandDots) {
            shift_ = 0;
            if (++position_ >= end)
                position_ = 1;
        }
    }
}

void MarqueeScroller::clear() {
    std::fill(dots_.begin(), dots_.end(), false);
}

void MarqueeScroller::DrawChar(qint16 code, int x, int cmin, int cmax, int s) {
    const int glyph = DotFont::glyphNumber(code);
    if (glyph < 0)
        return;
    const int columns = dotColumns();
    for (int r = 0; r < BandDots; ++r) {
        for (int c = qMax(cmin, 0); c < qMin(cmax, BandDots); ++c) {
            const int column = floorDiv(x + (c - s) * DotPixels, DotPixels);
            if (column >= 0 && column < columns && font_.dot(glyph, r, c))
                dots_[size_t(r) * columns + column] = true;
        }
    }
}

void MarqueeScroller::DrawWindow(const QList<qint16> &window, int x, int s) {
    const int n = int(window.size());
    if (n == 0)
        return;
    if (scrollMode_ == 0) {
        DrawChar(window[0], x, s, BandDots, s);
        for (int i = 2; i <= n; ++i)
            DrawChar(window[i - 1], x + (i - 1) * CellPixels, 0, BandDots, s);
    } else {
        DrawChar(window[n - 1], x, 0, BandDots - s, s);
        for (int i = n - 1; i >= 1; --i)
            DrawChar(window[i - 1], x - (n - i) * CellPixels, 0, BandDots, s);
    }
}

bool MarqueeScroller::lit(int dotColumn, int row) const {
    const int columns = dotColumns();
    if (dotColumn < 0 || dotColumn >= columns || row < 0 || row >= BandDots)
        return false;
    return dots_[size_t(row) * columns + dotColumn];
}

} // namespace radirivo::marquee
