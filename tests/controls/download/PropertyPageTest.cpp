/*
 * Tests PropertyPage without any widget: it sets the page's public fields directly, calls apply on
 * a control, and records the control's propertyChanged signals in order. One test checks the order
 * in which the six settings are written and that a padded chunk value is accepted. The other
 * checks that an unusable chunk size is refused before any setting is written.
 */
#include "download/PropertyPage.h"
#include "download/DownLoadControl.h"

#include <gtest/gtest.h>

namespace dl = radirivo::download;

namespace {

// Collects the property names the control reports while action runs. The connection is removed
// afterwards so that later signals cannot append to the local list once it is gone.
QStringList changesOf(dl::DownLoadControl &control, const std::function<void()> &action) {
    QStringList names;
    const auto c = QObject::connect(&control, &dl::DownLoadControl::propertyChanged,
                                    [&](const QString &name) { names << name; });
    action();
    QObject::disconnect(c);
    return names;
}

} // namespace

TEST(PropertyPage, AppliesTheSixSettingsInItsOrder) {
    dl::DownLoadControl control;
    dl::PropertyPage page;
    page.load(control);
    EXPECT_FALSE(page.changed);
    EXPECT_EQ(page.chunk, QStringLiteral("1024"));
    page.url = QStringLiteral("http://host/AD_2.JPG");
    page.saveLocation = QStringLiteral("/tmp/x.tmp");
    // The spaces around the number are accepted: the control ends up with a chunk size of 2048.
    page.chunk = QStringLiteral(" 2048 ");
    page.onlineCheck = true;
    page.changed = true;
    // apply returns an empty optional when it accepts the page and a value when it refuses it.
    std::optional<QString> refused;
    const QStringList order = changesOf(control, [&] { refused = page.apply(control); });
    EXPECT_FALSE(refused);
    EXPECT_EQ(order, (QStringList{QStringLiteral("SaveLocation"), QStringLiteral("CHUNK"),
                                  QStringLiteral("Url"), QStringLiteral("KeepType"),
                                  QStringLiteral("OnlineCheck"), QStringLiteral("PromptOverwrite")}));
    EXPECT_EQ(control.URL(), QStringLiteral("http://host/AD_2.JPG"));
    EXPECT_EQ(control.SaveLocation(), QStringLiteral("/tmp/x.tmp"));
    EXPECT_EQ(control.CHUNK(), 2048);
    EXPECT_TRUE(control.OnlineCheck());
    // Both flags end false yet appear in the reported order above, so all six names are reported.
    EXPECT_FALSE(control.KeepType() || control.PromptOverwrite());
    EXPECT_FALSE(page.changed);
}

TEST(PropertyPage, RefusesAChunkSizeThatIsNotAWholeNumberOfBytes) {
    // The cases are text, a unit suffix, zero, a negative number, a number too large and an empty
    // string. Each case also edits the URL, so an unchanged URL shows that the whole apply was
    // abandoned.
    for (const QString &typed :
         {QStringLiteral("Select Chunk Size*"), QStringLiteral("1k"), QStringLiteral("0"),
          QStringLiteral("-512"), QStringLiteral("99999999999"), QString()}) {
        dl::DownLoadControl control;
        dl::PropertyPage page;
        page.load(control);
        page.url = QStringLiteral("http://elsewhere/");
        page.chunk = typed;
        std::optional<QString> refused;
        EXPECT_TRUE(changesOf(control, [&] { refused = page.apply(control); }).isEmpty())
            << typed.toStdString();
        EXPECT_TRUE(refused);
        EXPECT_EQ(control.URL(), dl::DownLoadControl::defaultURL());
    }
}
