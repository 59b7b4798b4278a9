#include "marquee/MarqueeScroller.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using radirivo::marquee::DotFont;
using Scroller = radirivo::marquee::MarqueeScroller;

using Picture = std::vector<std::string>; // 16 rows of '#' (lit) and '.'

Picture picture(const Scroller &band) {
    Picture rows(16, std::string(size_t(band.dotColumns()), '.'));
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < band.dotColumns(); ++c)
            if (band.lit(c, r))
                rows[r][c] = '#';
    return rows;
}

// The text laid out on a band of `columns` dots with its first column at dot `offset`.
Picture layout(const DotFont &font, const QString &text, int offset, int columns) {
    Picture rows(16, std::string(size_t(columns), '.'));
    const QList<qint16> codes = DotFont::characterCodes(text);
    for (int k = 0; k < codes.size(); ++k) {
        const int glyph = DotFont::glyphNumber(codes[k]);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                const int dot = offset + 16 * k + c;
                if (dot >= 0 && dot < columns && font.dot(glyph, r, c))
                    rows[r][dot] = '#';
            }
    }
    return rows;
}

bool blank(const Picture &p) {
    for (const std::string &row : p)
        if (row.find('#') != std::string::npos)
            return false;
    return true;
}

class MarqueeScroller : public ::testing::Test {
protected:
    DotFont font;
};

TEST_F(MarqueeScroller, ModeZeroOnA288PixelBandEntersAtTheRightEdgeAfterABlankBand) {
    Scroller band(font);
    band.setBandWidth(288);
    band.setText(QStringLiteral("A中"));
    ASSERT_EQ(band.cells(), 4);
    ASSERT_EQ(band.dotColumns(), 48);

    // Ticks 1 to 17 show the leading pad; on tick 18 column 0 of "Ａ" is the rightmost dot.
    for (int t = 1; t <= 17; ++t) {
        band.tick();
        EXPECT_TRUE(blank(picture(band))) << "tick " << t;
    }
    for (int t = 18; t <= 20; ++t) {
        band.tick();
        EXPECT_EQ(picture(band), layout(font, QStringLiteral("A中"), 65 - t, 48)) << "tick " << t;
    }
    EXPECT_EQ(band.position(), 2);
    EXPECT_EQ(band.shift(), 4);
}

// The text moves one dot a tick through a whole pass and the next: in mode 0
// its first column starts one dot past the band, 16N dots in; otherwise its
// last column starts just left of the band. A pass is (L + N) * 16 ticks.
TEST_F(MarqueeScroller, TextCrossesTheBandOneDotATickAndComesBack) {
    const struct {
        int mode;
        int width;
        const char *text;
        int cells;
    } cases[] = {
        {0, 288, "血糖 6.1", 4},
        {1, 288, "血糖 6.1", 4},
        {0, 96, "Hi", 2},
        {7, 96, "Hi", 2},
        // A band that is not whole characters wide still slides the next one in
        // dot by dot: the window reaches past the right edge.
        {0, 378, "测试", 5},
        {1, 378, "测试", 5},
        {0, 0, "空", 1},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        Scroller band(font);
        band.setBandWidth(c.width);
        band.setText(text);
        band.setScrollMode(c.mode);
        ASSERT_EQ(band.cells(), c.cells) << c.width;
        const int columns = band.dotColumns();
        const int length = int(text.size());
        const int pass = (length + c.cells) * 16;
        for (int t = 1; t <= 2 * pass; ++t) {
            band.tick();
            const int u = (t - 1) % pass;
            const int offset = c.mode == 0 ? 16 * c.cells - u : columns - 16 * (length + c.cells) + u;
            ASSERT_EQ(picture(band), layout(font, text, offset, columns))
                << "mode " << c.mode << ", width " << c.width << ", tick " << t;
        }
    }
}

TEST_F(MarqueeScroller, EmptyTextRunsThroughTheBlankPadAndWraps) {
    Scroller band(font);
    band.setBandWidth(288);
    band.setText(QString());
    std::vector<int> positions;
    for (int t = 1; t <= 5 * 16; ++t) {
        band.tick();
        EXPECT_TRUE(blank(picture(band)));
        if (band.shift() == 0)
            positions.push_back(band.position());
    }
    EXPECT_EQ(positions, (std::vector<int>{2, 3, 4, 1, 2}));
}

// A position left behind by a shorter text, or by a change of direction
// without a restart, comes back into the padded text instead of running away.
TEST_F(MarqueeScroller, PositionOutsideThePaddedTextWrapsBack) {
    const struct {
        int modeBefore;
        int ticksBefore;
        int modeAfter;
        const char *textAfter;
    } cases[] = {
        {0, 10 * 16, 0, "短"},         // P = 11 is past L + N + 1 = 6
        {1, 16, 1, "短"},              // likewise moving right, P = 12
        {0, 1, 1, "一二三四五六七八"}, // P = 1 going right would fall below 1
    };
    for (const auto &c : cases) {
        Scroller band(font);
        band.setBandWidth(288);
        band.setText(QStringLiteral("一二三四五六七八"));
        band.setScrollMode(c.modeBefore);
        for (int t = 0; t < c.ticksBefore; ++t)
            band.tick();
        band.setText(QString::fromUtf8(c.textAfter));
        band.setScrollMode(c.modeAfter);
        const int end = int(QString::fromUtf8(c.textAfter).size()) + band.cells() + 1;
        bool textShown = false;
        for (int t = 0; t < 2 * end * 16; ++t) {
            band.tick();
            ASSERT_GE(band.position(), 1);
            ASSERT_LE(band.position(), end);
            textShown = textShown || !blank(picture(band));
        }
        EXPECT_TRUE(textShown) << c.textAfter;
    }
}

TEST_F(MarqueeScroller, DrawCharHidesColumnsOutsideItsRange) {
    Scroller band(font);
    band.setBandWidth(96);
    const qint16 code = DotFont::characterCodes(QStringLiteral("田"))[0];
    Picture expected = layout(font, QStringLiteral("田"), 0, 16);
    for (std::string &row : expected)
        for (int c = 0; c < 16; ++c)
            if (c < 4 || c >= 12)
                row[c] = '.';
    band.DrawChar(code, 0, 4, 12, 0);
    EXPECT_EQ(picture(band), expected);
}

} // namespace
