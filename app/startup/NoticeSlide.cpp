/*
 * Tracks the notice window's position in twips as ticks move it: each slide-in tick raises the top
 * by stepUp until the window is fully on screen, then snaps it onto the taskbar; each slide-out
 * tick lowers it by stepDown until it leaves the screen, which ends both slides. The flags make
 * extra ticks no-ops.
 */
#include "startup/NoticeSlide.h"

namespace radirivo {

NoticeSlide::NoticeSlide(int screenWidth, int screenHeight, int taskbarHeight)
    : screenHeight_(screenHeight), taskbarHeight_(taskbarHeight), left_(screenWidth - windowWidth),
      top_(screenHeight + windowHeight - taskbarHeight) {}

void NoticeSlide::slideInTick() {
    if (!slidingIn_)
        return;
    top_ -= stepUp;
    // Once the whole window is on the screen it jumps onto the taskbar.
    if (top_ <= screenHeight_ - windowHeight) {
        top_ = restingTop();
        slidingIn_ = false;
    }
}

void NoticeSlide::slideOutTick() {
    if (!slidingOut_)
        return;
    top_ += stepDown;
    if (top_ >= screenHeight_) {
        slidingOut_ = false;
        slidingIn_ = false;
        finished_ = true;
    }
}

void NoticeSlide::dismiss() {
    if (!finished_)
        slidingOut_ = true;
}

} // namespace radirivo
