// Builds the marquee's 16 x 16 dot font "Hzk16" from GNU Unifont.
//
//   hzk16gen <unifont.hex> <output>
//
// The output holds 8,363 glyphs of 32 bytes in GB2312 order: glyph number
// (row - 1) * 94 + (cell - 1), 16 rows of two bytes each, top row first, the
// most significant bit leftmost. Each cell is decoded with the same GBK
// converter the control codes its text with, so a character always finds the
// glyph drawn for it. Cells GB2312 leaves empty, cells that decode to the
// private use area, and characters Unifont has no 8- or 16-dot glyph for stay
// blank. Unifont's half-width glyphs (Greek, Cyrillic, pinyin) are centred in
// the cell, as a GB2312 font shows them.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int GlyphBytes = 32;
constexpr int GlyphCount = 8363; // 267,616 bytes
constexpr int CellsPerRow = 94;

bool readUnifont(const QString &path, QHash<char32_t, QByteArray> &glyphs, QString &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = file.errorString();
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        bool ok = false;
        const uint codePoint = colon > 0 ? line.left(colon).toUInt(&ok, 16) : 0;
        const QByteArray bits = QByteArray::fromHex(line.mid(colon + 1));
        if (!ok || bits.size() * 2 != line.size() - colon - 1) {
            error = QStringLiteral("line %1 is not a Unifont glyph").arg(lineNumber);
            return false;
        }
        glyphs.insert(char32_t(codePoint), bits);
    }
    return true;
}

// The character a GB2312 cell stands for, or 0 when the cell is empty.
char32_t cellCharacter(int row, int cell) {
    const char bytes[2] = {char(0xA0 + row), char(0xA0 + cell)};
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes, 2));
    const QList<uint> codePoints = text.toUcs4();
    if (decoder.hasError() || codePoints.size() != 1)
        return 0;
    const char32_t ch = codePoints.front();
    const bool privateUse = ch >= 0xE000 && ch <= 0xF8FF;
    return privateUse || ch == 0xFFFD ? 0 : ch;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <unifont.hex> <output>\n", argv[0]);
        return 2;
    }
    QHash<char32_t, QByteArray> unifont;
    QString error;
    if (!readUnifont(QString::fromLocal8Bit(argv[1]), unifont, error)) {
        std::fprintf(stderr, "hzk16gen: %s: %s\n", argv[1], qPrintable(error));
        return 1;
    }

    QByteArray font(qsizetype(GlyphCount) * GlyphBytes, '\0');
    int missing = 0;
    for (int glyph = 0; glyph < GlyphCount; ++glyph) {
        const char32_t ch = cellCharacter(glyph / CellsPerRow + 1, glyph % CellsPerRow + 1);
        if (ch == 0)
            continue;
        const QByteArray bits = unifont.value(ch);
        char *out = font.data() + qsizetype(glyph) * GlyphBytes;
        if (bits.size() == GlyphBytes) {
            std::copy(bits.begin(), bits.end(), out);
        } else if (bits.size() == GlyphBytes / 2) {
            for (int r = 0; r < 16; ++r) {
                const auto row = quint16(quint8(bits[r]) << 4);
                out[2 * r] = char(row >> 8);
                out[2 * r + 1] = char(row & 0xFF);
            }
        } else {
            // Absent, or wider than the cell: a blank is better than half a character.
            std::fprintf(stderr, "hzk16gen: no 16-dot glyph for U+%04X (GB2312 %02X%02X), left blank\n",
                         unsigned(ch), 0xA1 + glyph / CellsPerRow, 0xA1 + glyph % CellsPerRow);
            ++missing;
        }
    }

    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(font) != font.size() ||
        !output.flush()) {
        std::fprintf(stderr, "hzk16gen: %s: %s\n", argv[2], qPrintable(output.errorString()));
        output.remove();
        return 1;
    }
    return 0;
}
