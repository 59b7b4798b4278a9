#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace radirivo::test {

// A fresh program folder for one test, set as RADIRIVO_HOME while it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();

    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.path() + QLatin1Char('/') + name; }

    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// The GBK bytes of a text, for comparing files byte for byte.
QByteArray gbk(const QString &text);

} // namespace radirivo::test
