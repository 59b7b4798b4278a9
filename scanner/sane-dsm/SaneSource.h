// One open source: a SANE device driven through the TWAIN states 4 to 7.
// Enabling starts the scan; each transfer reads one frame, and the pending
// count comes from starting the next sheet of a document feeder.
#pragma once

#include "SaneFrames.h"

#include <tarvesh/global_memory.h>
#include <tarvesh/twain_types.h>

#include <sane/sane.h>

#include <memory>
#include <string>
#include <thread>

namespace tarvesh::sanedsm {

// The result of a request and, when it failed, the condition code that says why.
struct Reply {
    twain::TW_UINT16 rc = twain::TWRC_SUCCESS;
    twain::TW_UINT16 cc = twain::TWCC_SUCCESS;
};

inline Reply succeed(twain::TW_UINT16 rc = twain::TWRC_SUCCESS) {
    return {rc, twain::TWCC_SUCCESS};
}
inline Reply fail(twain::TW_UINT16 cc) {
    return {twain::TWRC_FAILURE, cc};
}

class Source {
public:
    // Takes over an open SANE handle.
    Source(SANE_Handle handle, std::string device, twain::TW_UINT32 id);
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    twain::TW_UINT32 id() const { return id_; }
    // Requests addressed to this source (pDest).
    Reply request(twain::TW_UINT32 dg, twain::TW_UINT16 dat, twain::TW_UINT16 msg, void *data);
    // Waits for the sheet being read ahead: SANE serves one call at a time,
    // so nothing may call it while the read-ahead does.
    void settle();

private:
    // TWAIN's states of a source.
    enum class State {
        Open = 4,         // opened, capabilities may be negotiated
        Enabled = 5,      // enabled, no image waiting
        XferReady = 6,    // an image is ready to be transferred
        Transferring = 7, // an image is being or has been transferred, MSG_ENDXFER not yet sent
    };

    // The next sheet of a feeder, started and read on a thread of its own while
    // the application deals with the sheet before it.
    struct Prefetch {
        std::thread worker;
        SANE_Status started = SANE_STATUS_GOOD;
        SANE_Status read = SANE_STATUS_UNSUPPORTED;
        Picture picture;
        std::string why;
    };

    Reply imageRequest(twain::TW_UINT16 dat, twain::TW_UINT16 msg, void *data);
    Reply capabilityRequest(twain::TW_UINT16 msg, twain::TW_CAPABILITY *cap);
    Reply endTransfer(twain::TW_PENDINGXFERS *pending);
    // A picture that could not be read: a cancel, or a failure reported on standard error.
    Reply pictureFailed(SANE_Status status, const std::string &why);
    Reply writeFile(Picture &picture);
    Reply memoryBlock(twain::TW_IMAGEMEMXFER *block);
    // Drops a sheet read ahead, as when the application ends the batch early.
    void discardAhead();
    void readAhead(double dpi);

    SANE_Handle handle_;
    SaneFrameInput input_;
    std::string device_;
    twain::TW_UINT32 id_;
    State state_ = State::Open;
    twain::TW_UINT16 mechanism_ = twain::TWSX_NATIVE;
    // A sheet failed or was cancelled: MSG_ENDXFER feeds no further sheet.
    bool batchOver_ = false;
    std::string fileName_ = "TWAIN.TMP";
    twain::TW_UINT16 fileFormat_ = twain::TWFF_BMP;
    Picture strips_; // the picture of a memory transfer under way
    size_t memoryRow_ = 0;
    std::unique_ptr<Prefetch> ahead_;
};

} // namespace tarvesh::sanedsm
