#include "marquee/DotFont.h"

#include <QResource>
#include <QStringEncoder>

namespace radirivo::marquee {

namespace {

QByteArray embeddedFont() {
    return QResource(QStringLiteral(":/FONT/Hzk16")).uncompressedData();
}

bool isGb2312Byte(quint8 byte) {
    return byte >= 0xA1 && byte <= 0xFE;
}

} // namespace

DotFont::DotFont() : fontData_(embeddedFont()) {}

DotFont::DotFont(QByteArray fontData) : fontData_(std::move(fontData)) {}

qint16 DotFont::characterCode(char32_t ch) {
    constexpr qint16 questionMark = '?';
    if (ch < 0x20 || ch == 0x7F)
        return ' ';
    if (ch < 0x80)
        return qint16(ch);
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    const char32_t one[1] = {ch};
    const QByteArray bytes = encoder.encode(QString::fromUcs4(one, 1));
    // Only the GB2312 block of GBK has glyphs: elsewhere the arithmetic would
    // pick an unrelated character, or the bytes of a euro sign no glyph at all.
    if (encoder.hasError() || bytes.size() != 2 || !isGb2312Byte(quint8(bytes[0])) ||
        !isGb2312Byte(quint8(bytes[1])))
        return questionMark;
    return qint16(quint16(quint8(bytes[0]) << 8 | quint8(bytes[1])));
}

QList<qint16> DotFont::characterCodes(const QString &text) {
    QList<qint16> codes;
    for (const char32_t ch : text.toUcs4())
        codes.append(characterCode(ch));
    return codes;
}

int DotFont::glyphNumber(qint16 code) {
    // Shifts a GB2312 code (A1A1 and up, negative as signed) to its row and
    // cell counted from 1, and an ASCII code onto row 3, the full-width forms.
    const int sum = code + 0x5F60;
    int row = sum / 256;
    int cell = sum % 256;
    if (sum > 0x5E00) {
        row -= 93;
        cell -= 34;
    }
    const int offset = ((row - 1) * 94 + (cell - 1)) * GlyphBytes;
    if (offset < 0 || offset > LastGlyphOffset)
        return -1;
    return offset / GlyphBytes;
}

bool DotFont::dot(int glyph, int row, int column) const {
    const qsizetype at = qsizetype(glyph) * GlyphBytes + row * 2 + column / 8;
    if (glyph < 0 || row < 0 || row >= GlyphDots || column < 0 || column >= GlyphDots ||
        at >= fontData_.size())
        return false;
    return (quint8(fontData_[at]) >> (7 - column % 8)) & 1;
}

} // namespace radirivo::marquee
