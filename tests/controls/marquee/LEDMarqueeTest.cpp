/*
 * Checks the LED marquee widget by grabbing what it paints and comparing that with images built
 * here from the font's own bytes, each dot a 6×6 sprite, so a 16-row band is 96 pixels high. The
 * fixture parents the marquee to a shown host and drives scrolling by calling tAni_Timer directly,
 * so tick counts are exact without an event loop. The other tests follow the setters' side
 * effects: the timer, the scroller's position and pending restart, propertyChanged names, and
 * loading and saving through a PropertyBag.
 */
#include "marquee/LEDMarquee.h"

#include <QTimer>
#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace {

using radirivo::marquee::DotFont;
using radirivo::marquee::PropertyBag;

// The dot sprite as the sign's table draws it: b body, h highlight, . black.
QImage sprite(QRgb body, QRgb highlight) {
    // Six rows of six pixels; the highlight sits at column 2 of row 2 and the outer ring is always
    // black.
    const std::array<const char *, 6> shape = {"......", "..bb..", ".bhbb.", ".bbbb.", "..bb..", "......"};
    QImage image(6, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, shape[y][x] == 'b' ? body : shape[y][x] == 'h' ? highlight : qRgb(0, 0, 0));
    return image;
}

// Every dot that is not lit, and every dot of a blank band, uses this dark sprite.
const QImage unlit = sprite(0x004040, 0xC0C0C0);

// A band of `columns` dots with one glyph whose column 0 is at dot `offset`,
// its dots read straight from the font's bytes.
QImage expectedBand(const QByteArray &font, int glyph, int offset, int columns, const QImage &lit) {
    QImage band(columns * 6, 96, QImage::Format_RGB32);
    for (int r = 0; r < 16; ++r)
        for (int dot = 0; dot < columns; ++dot) {
            // c is the glyph column over this dot, and outside 0..15 the dot stays unlit: with
            // offset 8, dot 3 gives c = −5 and dot 10 gives column 2.
            const int c = dot - offset;
            // Each glyph is 32 bytes, two per row with the high byte first, and bit 15 is column
            // 0; glyph 5029 starts at byte 160,928.
            const quint16 bits =
                quint16(quint8(font[glyph * 32 + 2 * r]) << 8 | quint8(font[glyph * 32 + 2 * r + 1]));
            const bool on = c >= 0 && c < 16 && (bits >> (15 - c) & 1);
            const QImage &dotImage = on ? lit : unlit;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                    band.setPixel(dot * 6 + x, r * 6 + y, dotImage.pixel(x, y));
        }
    return band;
}

QImage blankBand(int columns) {
    // An all-zero one-glyph font sets no bit, so every dot takes the unlit sprite.
    return expectedBand(QByteArray(32, '\0'), 0, 0, columns, unlit);
}

// The storage names the marquee raises, in order.
struct ChangeRecorder {
    explicit ChangeRecorder(radirivo::marquee::LEDMarquee *marquee) {
        QObject::connect(marquee, &radirivo::marquee::LEDMarquee::propertyChanged,
                         [this](const QString &name) { names.append(name); });
    }
    QStringList names;
};

QImage shown(radirivo::marquee::LEDMarquee &marquee) {
    // Converted to RGB32, the format the expected images are built in, so the equality compares
    // like with like.
    return marquee.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class LEDMarquee : public ::testing::Test {
protected:
    LEDMarquee() {
        // The host owns and deletes the marquee; tAni is looked up by object name, and only the
        // start-up test asserts it was found.
        marquee = new radirivo::marquee::LEDMarquee(&host);
        host.resize(800, 200);
        host.show();
        tAni = marquee->findChild<QTimer *>(QStringLiteral("tAni"));
    }

    void ticks(int n) {
        // Calls the timer's slot directly, one scroll step per call, whether or not the timer is
        // active.
        for (int i = 0; i < n; ++i)
            marquee->tAni_Timer();
    }

    QWidget host;
    radirivo::marquee::LEDMarquee *marquee;
    QTimer *tAni;
};

TEST_F(LEDMarquee, ResizeCutsToWholeDotsSixteenHigh) {
    const struct {
        int width;
        int cutWidth;
        int cells;
    } cases[] = {{288, 288, 4}, {100, 96, 2}, {301, 300, 5}, {5, 0, 1}};
    for (const auto &c : cases) {
        marquee->resize(c.width, 50);
        EXPECT_EQ(marquee->size(), QSize(c.cutWidth, 96)) << c.width;
        EXPECT_EQ(marquee->band().width(), c.cutWidth) << c.width;
        EXPECT_EQ(marquee->scroller().cells(), c.cells) << c.width;
    }
}

TEST_F(LEDMarquee, StartsStoppedWithTheDefaultTextAndA75MillisecondTick) {
    ASSERT_NE(tAni, nullptr);
    EXPECT_EQ(marquee->text(), QStringLiteral("模拟电子显示屏控件"));
    EXPECT_FALSE(marquee->scrolling());
    EXPECT_EQ(marquee->speed(), 0);
    EXPECT_EQ(tAni->interval(), 75);
    EXPECT_FALSE(tAni->isActive());
}

TEST_F(LEDMarquee, DrawsTheFontsDotsAsSprites) {
    const QByteArray font = DotFont().FontData();
    marquee->resize(96, 96);
    marquee->setText(QStringLiteral("中"));
    marquee->setColor(5);
    marquee->setScrolling(true);
    const QImage pink = sprite(0xFFC0CB, 0xFF00FF);

    EXPECT_EQ(shown(*marquee), blankBand(16)); // cleared: every dot unlit
    ticks(25);                                 // half of "中" has come in from the right
    // A 96-pixel band has 2 cells, so in mode 0 the glyph's column 0 sits at dot 33 − t after tick
    // t: 8 after 25 ticks, 0 after 33.
    EXPECT_EQ(shown(*marquee), expectedBand(font, 5029, 8, 16, pink));
    ticks(8);
    EXPECT_EQ(shown(*marquee), expectedBand(font, 5029, 0, 16, pink));
}

TEST_F(LEDMarquee, EachColorHasItsSprite) {
    const QByteArray font = DotFont().FontData();
    const QRgb table[8][2] = {
        {0xFF0000, 0xFFFF80}, {0x00FF00, 0xFFFFFF}, {0x0000FF, 0x0080FF}, {0xFFFFFF, 0x8080FF},
        {0xFFFF00, 0xFF8040}, {0xFFC0CB, 0xFF00FF}, {0x00FFFF, 0x0080FF}, {0xFFD700, 0xFF8040},
    };
    marquee->resize(96, 96);
    marquee->setText(QStringLiteral("田"));
    marquee->setScrolling(true);
    for (int color = 0; color < 8; ++color) {
        marquee->setColor(color);
        // 33 ticks bring the glyph to dot 0, then one tick per colour, so a colour change that
        // reset the scroll would show as a wrong offset.
        ticks(color == 0 ? 33 : 1);
        const int offset = -color; // one dot further each tick
        EXPECT_EQ(shown(*marquee),
                  expectedBand(font, DotFont::glyphNumber(DotFont::characterCodes(QStringLiteral("田"))[0]),
                               offset, 16, sprite(table[color][0], table[color][1])))
            << "Color " << color;
    }
}

TEST_F(LEDMarquee, TextChangeRestartsButColorChangeKeepsThePosition) {
    marquee->resize(288, 96);
    marquee->setScrolling(true);
    ticks(40);
    const int position = marquee->scroller().position();
    const int shift = marquee->scroller().shift();

    // A colour change neither restarts nor stops the scroll; position and shift stay as they were.
    marquee->setColor(2);
    EXPECT_TRUE(tAni->isActive());
    EXPECT_FALSE(marquee->scroller().restartPending());
    EXPECT_EQ(marquee->scroller().position(), position);
    EXPECT_EQ(marquee->scroller().shift(), shift);
    EXPECT_EQ(shown(*marquee), blankBand(48)); // cleared until the next tick

    // Text and scroll-mode changes only mark a restart; the timer keeps running and the next tick
    // starts over at position 1, shift 1.
    for (const auto &change :
         {std::function<void()>([this] { marquee->setText(QStringLiteral("新的文字")); }),
          std::function<void()>([this] { marquee->setScrollMode(0); })}) {
        ticks(5);
        change();
        EXPECT_TRUE(tAni->isActive());
        EXPECT_TRUE(marquee->scroller().restartPending());
        ticks(1);
        EXPECT_EQ(marquee->scroller().position(), 1);
        EXPECT_EQ(marquee->scroller().shift(), 1);
    }
}

TEST_F(LEDMarquee, ChangesWhileStoppedKeepThePositionForTheNextStart) {
    marquee->resize(288, 96);
    marquee->setScrolling(true);
    ticks(40);
    // Stopping halts the timer; later text and colour changes neither mark a restart nor repaint.
    marquee->setScrolling(false);
    EXPECT_FALSE(tAni->isActive());
    const QImage stopped = shown(*marquee);
    marquee->setText(QStringLiteral("停"));
    marquee->setColor(4);
    EXPECT_FALSE(tAni->isActive());
    EXPECT_FALSE(marquee->scroller().restartPending());
    EXPECT_EQ(shown(*marquee), stopped); // the band keeps its last image
    marquee->setScrolling(true);
    ticks(1);
    // The scroll resumes where it stopped: 41 ticks since the start are 2 × 16 + 9, so position 1
    // + 2 = 3 and shift 9.
    EXPECT_EQ(marquee->scroller().position(), 3);
    EXPECT_EQ(marquee->scroller().shift(), 9);
}

TEST_F(LEDMarquee, SpeedZeroStopsTheTicks) {
    marquee->setScrolling(true);
    EXPECT_TRUE(tAni->isActive());
    marquee->setSpeed(0);
    EXPECT_EQ(tAni->interval(), 0);
    EXPECT_FALSE(tAni->isActive()); // a zero-interval QTimer would fire without pause
    EXPECT_TRUE(marquee->scrolling());
    // A positive speed becomes the interval and restarts the timer because scrolling is still on;
    // a negative one is ignored, and while stopped a new speed leaves the timer off.
    marquee->setSpeed(40);
    EXPECT_TRUE(tAni->isActive());
    EXPECT_EQ(tAni->interval(), 40);
    marquee->setSpeed(-5);
    EXPECT_EQ(marquee->speed(), 40);
    EXPECT_TRUE(tAni->isActive());
    marquee->setScrolling(false);
    marquee->setSpeed(100);
    EXPECT_FALSE(tAni->isActive());
}

TEST_F(LEDMarquee, ColorOutsideTheTableIsRefused) {
    marquee->setColor(3);
    // Connected after the valid setColor(3), so only the refused values could raise a name.
    const ChangeRecorder changed(marquee);
    for (const int color : {8, -1, 1000}) {
        marquee->setColor(color);
        EXPECT_EQ(marquee->color(), 3) << color;
    }
    EXPECT_TRUE(changed.names.isEmpty());
}

// Reads return the stored value or the given default; writes are only recorded, never stored, so
// they do not feed later reads.
class RecordingBag : public PropertyBag {
public:
    QVariantMap stored;
    QStringList reads;
    QList<std::array<QVariant, 3>> writes; // name, value, default

    QVariant readProperty(const QString &name, const QVariant &defaultValue) override {
        reads.append(name);
        return stored.value(name, defaultValue);
    }
    void writeProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) override {
        writes.append({name, value, defaultValue});
    }
};

TEST_F(LEDMarquee, PropertyBagLoadsThroughTheSettersInItsOrder) {
    RecordingBag bag;
    bag.stored = {{"Scrolling", true}, {"ScrollMode", 1}, {"Text", QStringLiteral("你好")}, {"Color", 6}};
    const ChangeRecorder changed(marquee);
    // Each value goes through its setter, so reading also raises propertyChanged and starts the
    // timer for Scrolling; Speed is neither read nor written.
    marquee->readProperties(bag);

    const QStringList order = {"Scrolling", "ScrollMode", "Text", "Color"};
    EXPECT_EQ(bag.reads, order);
    EXPECT_EQ(changed.names, order);
    EXPECT_TRUE(marquee->scrolling());
    EXPECT_TRUE(tAni->isActive());
    EXPECT_EQ(marquee->scrollMode(), 1);
    EXPECT_EQ(marquee->text(), QStringLiteral("你好"));
    EXPECT_EQ(marquee->color(), 6);

    marquee->writeProperties(bag);
    const QList<std::array<QVariant, 3>> written = {
        {QVariant("Scrolling"), QVariant(true), QVariant(false)},
        {QVariant("ScrollMode"), QVariant(1), QVariant(0)},
        {QVariant("Text"), QVariant(QStringLiteral("你好")), QVariant(QStringLiteral("模拟电子显示屏控件"))},
        {QVariant("Color"), QVariant(6), QVariant(0)},
    };
    EXPECT_EQ(bag.writes, written);

    marquee->initProperties();
    EXPECT_FALSE(marquee->scrolling());
    EXPECT_FALSE(tAni->isActive());
    EXPECT_EQ(marquee->text(), QStringLiteral("模拟电子显示屏控件"));
    EXPECT_EQ(marquee->color(), 0);
    EXPECT_EQ(marquee->scrollMode(), 0);
}

TEST_F(LEDMarquee, PropertyBagValuesThatAreNotNumbersFallBackToDefaults) {
    RecordingBag bag;
    bag.stored = {{"ScrollMode", "left"}, {"Color", 12}};
    marquee->setColor(2);
    // "left" is no number, so ScrollMode takes its default 0, and the keys missing from the bag,
    // Scrolling and Text, take theirs.
    marquee->readProperties(bag);
    EXPECT_FALSE(marquee->scrolling());
    EXPECT_EQ(marquee->scrollMode(), 0);
    EXPECT_EQ(marquee->text(), QStringLiteral("模拟电子显示屏控件"));
    EXPECT_EQ(marquee->color(), 2); // 12 has no sprite
}

TEST_F(LEDMarquee, EverySetterRaisesItsStorageName) {
    const ChangeRecorder changed(marquee);
    marquee->setText(QStringLiteral("x"));
    marquee->setColor(1);
    marquee->setSpeed(50);
    marquee->setScrolling(true);
    marquee->setScrollMode(2);
    EXPECT_EQ(changed.names, (QStringList{"Text", "Color", "Speed", "Scrolling", "ScrollMode"}));
    EXPECT_EQ(marquee->property("ScrollMode").toInt(), 2);
    EXPECT_EQ(marquee->property("Speed").toInt(), 50);
}

} // namespace
