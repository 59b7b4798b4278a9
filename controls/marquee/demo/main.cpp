// A window hosting two marquees, with every property at hand: for trying the
// control by hand and for screenshots.
#include "marquee/LEDMarquee.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using radirivo::marquee::LEDMarquee;

namespace {

// Each entry pairs a UTF-8 label with its RGB value. Only the icon uses the RGB value; the marquee
// is set by the row's index, so the order of the array is what counts.
struct ColorName {
    const char *name;
    QRgb swatch;
};
// The eight lit-dot colours, in Color order.
constexpr ColorName colorNames[LEDMarquee::ColorCount] = {
    {"红色", 0xFF0000}, {"绿色", 0x00FF00}, {"蓝色", 0x0000FF}, {"白色", 0xFFFFFF},
    {"黄色", 0xFFFF00}, {"粉红", 0xFFC0CB}, {"青色", 0x00FFFF}, {"金色", 0xFFD700},
};

// The circle is 12 px inside the 14 px pixmap, so the anti-aliased 1 px outline is not clipped at
// the edges.
QIcon swatch(QRgb rgb) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(QColor(rgb));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    return pixmap;
}

// One settings panel edits whichever sign target_ selects. Every edit goes through the marquee's
// setters, and each sign's propertyChanged signal reports back in the status line.
class DemoWindow : public QWidget {
public:
    DemoWindow() {
        setWindowTitle(QStringLiteral("LED 电子显示屏控件演示"));

        auto *bezel = new QFrame;
        bezel->setStyleSheet(QStringLiteral("QFrame { background: #101414; border-radius: 6px; }"));
        auto *signs = new QVBoxLayout(bezel);
        signs->setContentsMargins(12, 12, 12, 12);
        signs->setSpacing(10);
        upper_ = new LEDMarquee;
        upper_->setText(QStringLiteral("欢迎使用血糖监测平台  Welcome!  空腹血糖 5.6 mmol/L  "));
        lower_ = new LEDMarquee;
        // Colour 7 and a nonzero mode, which moves the text to the right, so the two signs can be
        // told apart.
        lower_->setColor(7);
        lower_->setScrollMode(1);
        signs->addWidget(upper_);
        signs->addWidget(lower_);

        target_ = new QComboBox;
        target_->addItems({QStringLiteral("上方显示屏"), QStringLiteral("下方显示屏")});
        text_ = new QLineEdit;
        auto *applyText = new QPushButton(QStringLiteral("更新文字"));
        auto *textRow = new QHBoxLayout;
        textRow->addWidget(text_, 1);
        textRow->addWidget(applyText);
        color_ = new QComboBox;
        for (const ColorName &c : colorNames)
            color_->addItem(swatch(c.swatch), QString::fromUtf8(c.name));
        speed_ = new QSpinBox;
        // 0 selects the special text and stops the ticks while Scrolling stays on. 1000 fits the
        // qint16 cast at 417.
        speed_->setRange(0, 1000);
        speed_->setSingleStep(25);
        speed_->setSuffix(QStringLiteral(" 毫秒"));
        speed_->setSpecialValueText(QStringLiteral("0（停止）"));
        mode_ = new QComboBox;
        mode_->addItems({QStringLiteral("向左移动"), QStringLiteral("向右移动")});
        scrolling_ = new QPushButton;
        scrolling_->setCheckable(true);

        auto *settings = new QGroupBox(QStringLiteral("显示屏设置"));
        auto *form = new QFormLayout(settings);
        form->addRow(QStringLiteral("调整对象："), target_);
        form->addRow(QStringLiteral("文字："), textRow);
        form->addRow(QStringLiteral("颜色："), color_);
        form->addRow(QStringLiteral("速度："), speed_);
        form->addRow(QStringLiteral("方向："), mode_);
        form->addRow(QString(), scrolling_);
        text_->setAccessibleName(QStringLiteral("文字"));
        color_->setAccessibleName(QStringLiteral("颜色"));
        speed_->setAccessibleName(QStringLiteral("速度"));
        mode_->setAccessibleName(QStringLiteral("方向"));
        target_->setAccessibleName(QStringLiteral("调整对象"));

        status_ = new QLabel;
        status_->setStyleSheet(QStringLiteral("color: #606060;"));

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 12);
        layout->setSpacing(12);
        layout->addWidget(bezel);
        layout->addWidget(settings);
        layout->addWidget(status_);

        // The interval is set before scrolling starts. Capturing m lets the status line name which
        // sign changed, and the this context drops each connection along with the window.
        for (LEDMarquee *m : {upper_, lower_}) {
            m->setSpeed(LEDMarquee::DefaultInterval);
            m->setScrolling(true);
            connect(m, &LEDMarquee::propertyChanged, this, [this, m](const QString &name) {
                status_->setText(
                    QStringLiteral("%1：属性 %2 已更改")
                        .arg(m == upper_ ? QStringLiteral("上方显示屏") : QStringLiteral("下方显示屏"),
                             name));
            });
        }
        connect(target_, &QComboBox::currentIndexChanged, this, [this] { showTarget(); });
        connect(applyText, &QPushButton::clicked, this, [this] { current()->setText(text_->text()); });
        connect(text_, &QLineEdit::returnPressed, this, [this] { current()->setText(text_->text()); });
        // activated fires only on a user choice, so showTarget's setCurrentIndex calls do not push
        // values back into the newly selected sign. The same holds for mode_ at 418.
        connect(color_, &QComboBox::activated, this, [this](int i) { current()->setColor(i); });
        // valueChanged also fires on setValue, which is why showTarget blocks speed_.
        connect(speed_, &QSpinBox::valueChanged, this, [this](int ms) { current()->setSpeed(qint16(ms)); });
        connect(mode_, &QComboBox::activated, this, [this](int i) { current()->setScrollMode(i); });
        // toggled also fires on setChecked, which is why showTarget blocks scrolling_ and then
        // updates the button text itself.
        connect(scrolling_, &QPushButton::toggled, this, [this](bool on) {
            current()->setScrolling(on);
            updateScrollingButton();
        });
        showTarget();
        // Set after showTarget, so the window opens with this text.
        status_->setText(QStringLiteral("就绪"));
        // A height of 0 is raised to the layout's minimum, so the window opens as short as its
        // contents allow.
        resize(860, 0);
    }

private:
    // Index 0 is the upper sign; any other index is the lower one.
    LEDMarquee *current() const { return target_->currentIndex() == 0 ? upper_ : lower_; }

    void showTarget() {
        const LEDMarquee *m = current();
        const QSignalBlocker blockSpeed(speed_), blockScrolling(scrolling_);
        text_->setText(m->text());
        color_->setCurrentIndex(m->color());
        speed_->setValue(m->speed());
        // Any nonzero mode shows as the second entry, because the combo box has only two entries.
        mode_->setCurrentIndex(m->scrollMode() != 0 ? 1 : 0);
        scrolling_->setChecked(m->scrolling());
        updateScrollingButton();
    }

    void updateScrollingButton() {
        scrolling_->setText(scrolling_->isChecked() ? QStringLiteral("停止滚动")
                                                    : QStringLiteral("开始滚动"));
    }

    // The widgets are owned through the layouts by bezel or by this window, so no member is
    // deleted by hand.
    LEDMarquee *upper_;
    LEDMarquee *lower_;
    QComboBox *target_;
    QLineEdit *text_;
    QComboBox *color_;
    QSpinBox *speed_;
    QComboBox *mode_;
    QPushButton *scrolling_;
    QLabel *status_;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // The window lives on main's stack, so it outlives the event loop.
    DemoWindow window;
    window.show();
    return app.exec();
}
