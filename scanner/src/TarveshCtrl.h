// The scanner control: its state, the connection to the source manager, and
// the acquisition that turns a batch of transfers into ImageDone events.
#pragma once

#include "DsmLibrary.h"

#include <tarvesh/twain_types.h>
#include <tarvesh/window.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tarvesh {

// The most characters the control keeps of an image path.
constexpr size_t kMaxImagePathChars = 259;

// The name part of image number n, ".jpg" included; at most 12 characters.
std::string imageNameSuffix(int64_t n);

// Saves a native image block (a packed DIB in a global memory handle) to the
// file, with the encoder its extension selects. False when nothing usable was written.
bool SaveDibAsJpeg(const std::string &fileName, twain::TW_HANDLE imageHandle);

class CTarveshCtrl {
public:
    // szFilename is null for a native image; NativeFile is null for a file.
    using ImageDoneHandler = std::function<void(const char *szFilename, void *NativeFile)>;

    CTarveshCtrl();
    virtual ~CTarveshCtrl();
    CTarveshCtrl(const CTarveshCtrl &) = delete;
    CTarveshCtrl &operator=(const CTarveshCtrl &) = delete;

    // Window lifecycle: the source-manager connection lives with the window.
    // Destroyed from inside ImageDone, the window goes when the acquisition ends.
    int32_t OnCreate(void *parentWindow);
    void OnDestroy();
    bool hasWindow() const { return windowHandle_ != nullptr; }
    void *windowHandle() const { return windowHandle_; }
    // Queue a message to the control's window, as a source does through its handle.
    void postMessage(const WindowMessage &message);

    // Methods of the dispatch interface. From inside ImageDone, SelectSource
    // returns "1" and AcquireImage 0, and neither sends anything.
    std::string SelectSource(const std::string &szScanner);
    int32_t AcquireImage(int32_t nStart);
    int32_t SetImagePath(const std::string &szPath);
    int32_t SetTransfersMode(int32_t nTransMode);

    void setImageDoneHandler(ImageDoneHandler handler) { imageDone_ = std::move(handler); }

    // True while AcquireImage runs, handlers included.
    bool acquiring() const { return acquiring_; }
    // The host lets go from inside ImageDone: no further event, and the batch
    // ends with the transfer under way.
    void stopBatch() { stopBatch_ = true; }

    // Product names the source manager lists; false when it cannot be opened.
    bool listSources(std::vector<std::string> &names);

    // The acquisition's steps.
    twain::TW_UINT16 ConfigureSource();
    int TransferByMechanism();
    int NativeTransferLoop();
    int FileTransferLoop();
    int MemoryTransferLoop();
    int JpegTransferLoop(int32_t nStart);
    twain::TW_UINT16 ProcessSourceEvent(WindowMessage *message);
    twain::TW_UINT16 DisableSource();
    twain::TW_UINT32 GetCurrentCapability(twain::TW_UINT16 cap);
    twain::TW_UINT16 SetupAndTransferFile(const std::string &name, twain::TW_UINT16 format);
    twain::TW_UINT16 TransferOneMemoryImage(twain::TW_IMAGEMEMXFER &memxfer);

    // Hooks of the memory transfer; a false result cancels the image.
    virtual bool OnImageInfo(const twain::TW_IMAGEINFO &info);
    virtual bool OnMemoryBlock(const twain::TW_IMAGEMEMXFER &block);
    virtual bool OnMemoryDone();

    const std::string &imagePath() const { return ImagePath; }
    int32_t transferMode() const { return TransferMode; }
    const twain::TW_IDENTITY &sourceIdentity() const { return SourceIdentity; }
    const twain::TW_IDENTITY &appIdentity() const { return AppIdentity; }
    const twain::TW_USERINTERFACE &sourceUi() const { return SourceUi; }
    const DsmLibrary &dsmLibrary() const { return dsm_; }

    // Live control objects in the process (for DllCanUnloadNow).
    static int liveObjects();

private:
    twain::TW_UINT16 call(twain::TW_IDENTITY *dest, twain::TW_UINT32 dg, twain::TW_UINT16 dat,
                          twain::TW_UINT16 msg, void *data);
    twain::TW_UINT16 openSourceManager();
    void closeSourceManager();
    // Closes the manager without a source request and forgets the source.
    void dropSourceManager();
    twain::TW_UINT16 setCapability(twain::TW_UINT16 cap, twain::TW_UINT16 itemType, twain::TW_UINT32 item);
    // MSG_ENDXFER; true when a loop with the common rule goes on.
    bool endTransferGoesOn();
    bool nextMessage(WindowMessage &message);
    void raiseImageDone(const char *szFilename, void *NativeFile);

    // The control's state, in the order the control declares it.
    int32_t AcquireResult = 0;
    int32_t StartNumber = 0;
    int32_t TransferMode = 0;
    twain::TW_IDENTITY AppIdentity{};
    twain::TW_IDENTITY SourceIdentity{};
    twain::TW_USERINTERFACE SourceUi{};
    std::string ImagePath;

    DsmLibrary dsm_;
    WindowRecord window_{};
    void *windowHandle_ = nullptr; // DAT_PARENT is handed a pointer to this variable
    ImageDoneHandler imageDone_;
    bool acquiring_ = false;
    bool stopBatch_ = false;
    bool destroyPending_ = false;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<WindowMessage> queue_;
};

} // namespace tarvesh
