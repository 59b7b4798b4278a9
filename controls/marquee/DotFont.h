#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace radirivo::marquee {

// The 16 x 16 GB2312 dot font "Hzk16" and the arithmetic that finds a
// character's glyph in it. 32 bytes a glyph: 16 rows of two bytes, top row
// first, the first byte holding columns 0 to 7 with the most significant bit
// leftmost; a set bit is a lit dot.
class DotFont {
public:
    static constexpr int GlyphBytes = 32;
    static constexpr int GlyphDots = 16;
    static constexpr qsizetype FontBytes = 267616;
    static constexpr int LastGlyphOffset = FontBytes - GlyphBytes;

    // The generated font embedded as resource type "FONT", name "Hzk16".
    DotFont();
    // Any font of the same layout (tests); a shorter one simply lacks the glyphs past its end.
    explicit DotFont(QByteArray fontData);

    const QByteArray &FontData() const { return fontData_; }

    // A character's code in the double-byte code page (GBK): ASCII as it is,
    // a GB2312 character as its two bytes, high byte first, read as a signed
    // 16-bit value (so negative). Control characters show as a space, and a
    // character the font cannot hold as "?", as the code page's own
    // conversion does.
    static qint16 characterCode(char32_t ch);
    // The codes of a text, one per character (a surrogate pair is one character).
    static QList<qint16> characterCodes(const QString &text);

    // DrawChar's arithmetic: the glyph number a code selects, or -1 when its
    // offset lies outside the font (nothing is drawn). "A" gives 220 (the
    // glyph of "Ａ"), "中" 5,029 and a space 187, which is blank.
    static int glyphNumber(qint16 code);

    // Whether dot (row, column) of a glyph is lit; false past the font's end.
    bool dot(int glyph, int row, int column) const;

private:
    QByteArray fontData_;
};

} // namespace radirivo::marquee
