// The control's window as seen by a source manager. There is no window system
// underneath: a window handle points to this record, and a source that runs
// its own user interface posts its notifications through it into the queue
// that the control's event loop reads.
#pragma once

#include <cstdint>

namespace tarvesh {

struct WindowMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t kWindowMagic = 0x5457494eu; // "TWIN"

struct WindowRecord {
    uint32_t magic;
    void *owner;
    void (*post)(void *owner, const WindowMessage *message);
};

// Posts a message to a window handle passed in DAT_PARENT or TW_USERINTERFACE;
// false when the handle is not a control's window.
inline bool postWindowMessage(void *window, const WindowMessage &message) {
    auto *w = static_cast<WindowRecord *>(window);
    if (w == nullptr || w->magic != kWindowMagic || w->post == nullptr)
        return false;
    w->post(w->owner, &message);
    return true;
}

} // namespace tarvesh
