#include "marquee/DotFont.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using radirivo::marquee::DotFont;

struct CharacterCase {
    const char *text; // UTF-8, one character
    int glyph;
};

TEST(DotFont, CharactersSelectTheirGb2312Glyphs) {
    const CharacterCase cases[] = {
        {"A", 220},                // drawn as "Ａ", GB2312 A3C1
        {"Ａ", 220},               // the full-width form itself
        {"!", 188},                // A3A1, the first full-width form
        {"~", 281},                // A3FE
        {"中", 5029},              // D6D0
        {" ", 187},                // A2FE, a blank cell
        {"·", 3},                  // A1A4, code page 936's middle dot
        {"齄", 8177},              // F7FE, the last hanzi
        {"\t", 187},               // control characters show as a space, not as "㈢"
        {"\n", 187},               //
        {"個", 218},               // GBK only: "？" rather than an unrelated hanzi
        {"€", 218},                // a single byte above ASCII in code page 936
        {"\xF0\x9F\x98\x80", 218}, // outside the code page altogether
    };
    for (const auto &c : cases) {
        const QList<qint16> codes = DotFont::characterCodes(QString::fromUtf8(c.text));
        ASSERT_EQ(codes.size(), 1) << c.text;
        EXPECT_EQ(DotFont::glyphNumber(codes[0]), c.glyph) << c.text;
    }
}

TEST(DotFont, CodesOutsideTheFontDrawNothing) {
    const struct {
        quint16 code;
        int glyph;
    } cases[] = {
        {0xA1A1, 0},    // the first glyph
        {0xF9FB, 8362}, // offset 267,584, the last glyph
        {0xF9FC, -1},   // one past it
        {0x8140, -1},   // GBK's first row: a negative sum
        {0xA140, 65},   // GBK beyond GB2312 lands on an unrelated glyph: never coded so
        {0xFEA1, -1},   // row 94 falls into the ASCII branch: a negative cell
        {0x0000, 155},  // below the space: row 2, as the arithmetic has it
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotFont::glyphNumber(qint16(c.code)), c.glyph) << std::hex << c.code;
}

// Unifont's glyph rows as 16-bit masks, half-width ones centred.
QList<quint16> unifontRows(char32_t ch) {
    QFile file(QStringLiteral(RADIRIVO_UNIFONT_HEX));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray::number(uint(ch), 16).toUpper().rightJustified(4, '0') + ':';
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith(key))
            continue;
        const QByteArray bits = QByteArray::fromHex(line.mid(key.size()));
        QList<quint16> rows;
        for (int r = 0; r < 16; ++r)
            rows.append(bits.size() == 32 ? quint16(quint8(bits[2 * r]) << 8 | quint8(bits[2 * r + 1]))
                                          : quint16(quint8(bits[r]) << 4));
        return rows;
    }
    return {};
}

TEST(DotFont, EmbeddedFontHoldsUnifontGlyphsInGb2312Order) {
    const DotFont font;
    ASSERT_EQ(font.FontData().size(), DotFont::FontBytes);

    const struct {
        char32_t ch;
        int glyph;
    } cases[] = {
        {U'中', 5029},       {U'Ａ', 220}, {U'齄', 8177}, {U'ā', 7 * 94}, // A8A1, half-width in Unifont
        {U'Я', 6 * 94 + 32},                                              // A7C1
    };
    for (const auto &c : cases) {
        const QList<quint16> rows = unifontRows(c.ch);
        ASSERT_EQ(rows.size(), 16) << "U+" << std::hex << uint(c.ch);
        for (int r = 0; r < 16; ++r)
            for (int col = 0; col < 16; ++col)
                EXPECT_EQ(font.dot(c.glyph, r, col), bool(rows[r] >> (15 - col) & 1))
                    << "U+" << std::hex << uint(c.ch) << std::dec << " row " << r << " column " << col;
    }
}

TEST(DotFont, EmptyCellsAreBlank) {
    const DotFont font;
    // A2FE (the space's glyph), D7FA (after the last hanzi of its row), rows 88 and 89.
    for (const int glyph : {187, 54 * 94 + 89, 87 * 94, 8362})
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                EXPECT_FALSE(font.dot(glyph, r, c)) << glyph;
}

TEST(DotFont, DotsReadMostSignificantBitLeftmost) {
    QByteArray bytes(DotFont::GlyphBytes, '\0');
    bytes[0] = char(0x80); // row 0, column 0
    bytes[3] = char(0x01); // row 1, column 15
    const DotFont font(bytes);
    EXPECT_TRUE(font.dot(0, 0, 0));
    EXPECT_FALSE(font.dot(0, 0, 1));
    EXPECT_TRUE(font.dot(0, 1, 15));
    EXPECT_FALSE(font.dot(0, 1, 14));
    EXPECT_FALSE(font.dot(1, 0, 0)); // past the end of a short font
    EXPECT_FALSE(font.dot(0, 0, 16));
}

} // namespace
