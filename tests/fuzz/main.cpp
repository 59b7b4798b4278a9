// GoogleTest main of the replay: an application object for the Qt targets first.
#ifdef RADIRIVO_FUZZ_WITH_QT
#include <QCoreApplication>
#endif
#include <gtest/gtest.h>

int main(int argc, char **argv) {
#ifdef RADIRIVO_FUZZ_WITH_QT
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
