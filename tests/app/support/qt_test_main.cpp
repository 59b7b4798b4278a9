// GoogleTest main for tests that need a QApplication (widgets, timers, sockets).
#include "platform/WebEngineSetup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    radirivo::prepareWebEngine();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
