#pragma once

namespace radirivo {

// Where the notice window stands as it slides up onto the taskbar and back
// down out of sight. Lengths are twips with the origin at the screen's top
// left; the window converts them to pixels when it moves.
class NoticeSlide {
public:
    static constexpr int windowWidth = 3600;
    static constexpr int windowHeight = 1860;
    static constexpr int stepUp = 50;   // each slide-in tick
    static constexpr int stepDown = 60; // each slide-out tick

    // Opens entirely below the screen at its right edge; the slide-in runs.
    NoticeSlide(int screenWidth, int screenHeight, int taskbarHeight);

    int left() const { return left_; }
    int top() const { return top_; }
    // Timer1 and Timer2: which of the two slides still runs.
    bool slidingIn() const { return slidingIn_; }
    bool slidingOut() const { return slidingOut_; }
    // The slide-out has taken the window off the screen.
    bool finished() const { return finished_; }
    // Where the slide-in comes to rest: on top of the taskbar.
    int restingTop() const { return screenHeight_ - windowHeight - taskbarHeight_; }

    void slideInTick();
    void slideOutTick();
    // The close mark or a loss of focus: the slide-out starts, while any
    // slide-in still under way keeps running.
    void dismiss();

private:
    int screenHeight_;
    int taskbarHeight_;
    int left_;
    int top_;
    bool slidingIn_ = true;
    bool slidingOut_ = false;
    bool finished_ = false;
};

} // namespace radirivo
