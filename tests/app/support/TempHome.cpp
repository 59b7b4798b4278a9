/*
 * Points RADIRIVO_HOME at a temporary folder for the life of one test and restores the variable
 * afterwards. Helpers write, read and check files by name inside that folder.
 */
#include "support/TempHome.h"

#include "platform/GbkText.h"

#include <QFile>
#include <gtest/gtest.h>

namespace radirivo::test {

// Both the old value and whether the variable was set at all are kept, so the destructor can tell
// an unset variable from one set to empty.
TempHome::TempHome()
    : previous_(qgetenv("RADIRIVO_HOME")), hadPrevious_(qEnvironmentVariableIsSet("RADIRIVO_HOME")) {
    EXPECT_TRUE(dir_.isValid());
    qputenv("RADIRIVO_HOME", QFile::encodeName(dir_.path()));
}

TempHome::~TempHome() {
    if (hadPrevious_)
        qputenv("RADIRIVO_HOME", previous_);
    else
        qunsetenv("RADIRIVO_HOME");
}

void TempHome::write(const QString &name, const QByteArray &bytes) const {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray TempHome::read(const QString &name) const {
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

bool TempHome::exists(const QString &name) const {
    return QFile::exists(file(name));
}

QByteArray gbk(const QString &text) {
    return toGbk(text);
}

} // namespace radirivo::test
