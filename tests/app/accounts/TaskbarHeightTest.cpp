#include "accounts/TaskbarHeight.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(TaskbarHeight, FromScreenAndWorkArea) {
    struct Case {
        QRect screen, work;
        int twips;
    } cases[] = {
        {{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 40 * 15}, // taskbar at the bottom
        {{0, 0, 1280, 1024}, {0, 40, 1280, 984}, 0},      // at the top
        {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 0},      // hidden
        {{0, 0, 1280, 1024}, {60, 0, 1220, 1024}, 0},     // at the side
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskbarHeight(c.screen, c.work), c.twips);
}

} // namespace
