#include "startup/NoticeSlide.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// A 1280 x 1024 pixel screen, in twips.
constexpr int screenWidth = 1280 * 15;
constexpr int screenHeight = 1024 * 15;

TEST(NoticeSlide, OpensBelowTheCornerAndComesToRestOnTheTaskbar) {
    struct Case {
        const char *what;
        int taskbar;
        int openTop, ticksIn, restTop, ticksOut;
    } cases[] = {
        // The window's bottom rests on the taskbar's top edge: 15360 - 600 - 1860.
        {"taskbar of 40 pixels at the bottom", 600, 16620, 63, 12900, 41},
        // No taskbar at the bottom: one window height below the screen, then on its edge.
        {"no taskbar at the bottom", 0, 17220, 75, 13500, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NoticeSlide slide(screenWidth, screenHeight, c.taskbar);
        EXPECT_EQ(slide.left(), screenWidth - 3600);
        EXPECT_EQ(slide.top(), c.openTop);
        EXPECT_GE(slide.top(), screenHeight); // nothing of it shows yet
        EXPECT_TRUE(slide.slidingIn());
        EXPECT_FALSE(slide.slidingOut());

        int ticks = 0;
        while (slide.slidingIn() && ticks < 1000) {
            const int before = slide.top();
            slide.slideInTick();
            ++ticks;
            if (slide.slidingIn()) {
                EXPECT_EQ(slide.top(), before - 50);
            }
        }
        EXPECT_EQ(ticks, c.ticksIn);
        EXPECT_EQ(slide.top(), c.restTop);
        EXPECT_EQ(slide.restingTop(), c.restTop);
        slide.slideInTick(); // Timer1 has stopped: a late tick changes nothing
        EXPECT_EQ(slide.top(), c.restTop);

        slide.dismiss();
        ticks = 0;
        while (!slide.finished() && ticks < 1000) {
            slide.slideOutTick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksOut);
        EXPECT_GE(slide.top(), screenHeight);
        EXPECT_FALSE(slide.slidingOut());
        EXPECT_EQ(slide.left(), screenWidth - 3600);
    }
}

TEST(NoticeSlide, DismissedWhileSlidingInDriftsDownAndClosesAtTheBottom) {
    NoticeSlide slide(screenWidth, screenHeight, 0);
    for (int i = 0; i < 50; ++i)
        slide.slideInTick();
    ASSERT_EQ(slide.top(), 17220 - 50 * 50); // partly on the screen
    ASSERT_TRUE(slide.slidingIn());

    slide.dismiss();
    int pairs = 0;
    while (!slide.finished() && pairs < 1000) {
        const int before = slide.top();
        slide.slideInTick(); // both timers run, one tick each
        EXPECT_TRUE(slide.slidingIn()) << "reached the resting place after " << pairs << " pairs";
        slide.slideOutTick();
        ++pairs;
        EXPECT_EQ(slide.top(), before + 10);
    }
    EXPECT_EQ(pairs, 64);
    EXPECT_EQ(slide.top(), screenHeight);
    EXPECT_FALSE(slide.slidingIn());
    EXPECT_FALSE(slide.slidingOut());
}

TEST(NoticeSlide, DismissedBeforeAnyOfItShowsClosesAtTheFirstSlideOutTick) {
    NoticeSlide slide(screenWidth, screenHeight, 600);
    slide.slideInTick();
    slide.dismiss();
    slide.slideOutTick();
    EXPECT_TRUE(slide.finished());
    slide.dismiss(); // a second dismissal after the close starts nothing
    EXPECT_FALSE(slide.slidingOut());
}

} // namespace
