/*
 * Drives a TWAIN data source manager for one control. The constructor fills in the application
 * identity, OnCreate opens the manager on an in-process window, SelectSource opens a chosen
 * source, and AcquireImage configures and enables it before running a transfer loop. Each loop
 * pulls images by native, file or memory transfer, or saves native images as JPEG files, and
 * reports each one through raiseImageDone. A nonzero SourceIdentity.Id marks an open connection,
 * and acquiring_, stopBatch_ and destroyPending_ let handlers that call back mid-batch stop it or
 * tear it down once the loop ends.
 */
#include "TarveshCtrl.h"

#include "DibImage.h"

#include <tarvesh/global_memory.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace tarvesh {

using namespace twain;

namespace {

// Counts constructed controls not yet destroyed, read by DllCanUnloadNow through liveObjects.
std::atomic<int> gLiveObjects{0};

// Counts code points by skipping UTF-8 continuation bytes: "é" is two bytes but counts as one.
size_t utf8Length(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// An image handle a source handed over, locked for reading and freed when its
// owner goes, however the handler it is shown to returns. A handle that does
// not lock is no block of ours and is left alone.
class HandedImage {
public:
    explicit HandedImage(TW_HANDLE handle) : handle_(handle), bytes_(gmem::globalLock(handle)) {}
    // Unlocks and frees only when the lock succeeded, so bytes() is valid just for the wrapper's
    // lifetime.
    ~HandedImage() {
        if (bytes_ == nullptr)
            return;
        gmem::globalUnlock(handle_);
        gmem::globalFree(handle_);
    }
    HandedImage(const HandedImage &) = delete;
    HandedImage &operator=(const HandedImage &) = delete;
    void *bytes() const { return bytes_; }

private:
    TW_HANDLE handle_;
    void *bytes_;
};

} // namespace

// Numbers from -9999999 to 99999999 are kept; others wrap into 0..99999999, so 123456789 gives
// "23456789.jpg" and -10000000 gives "90000000.jpg".
std::string imageNameSuffix(int64_t n) {
    // Eight characters are left for the number beside ".jpg" in the 13-character room.
    constexpr int64_t kWrap = 100000000;
    if (n < -9999999 || n >= kWrap)
        n = ((n % kWrap) + kWrap) % kWrap;
    return std::to_string(n) + ".jpg";
}

// Parses the locked block as a DIB of the handle's full size and picks the encoder from the file
// name; the handle stays allocated for the caller to free. Any failed lock, parse, encoder lookup
// or write returns false.
bool SaveDibAsJpeg(const std::string &fileName, TW_HANDLE imageHandle) {
    const void *block = gmem::globalLock(imageHandle);
    if (block == nullptr)
        return false;
    image::DibView dib;
    bool ok = image::parseDib(block, gmem::globalSize(imageHandle), dib);
    if (ok) {
        const image::Encoder *encoder = image::encoderForFileName(fileName);
        ok = encoder != nullptr && encoder->write(fileName, dib);
    }
    gmem::globalUnlock(imageHandle);
    return ok;
}

// The window's post callback routes messages posted to it into this object's queue through the
// owner pointer.
CTarveshCtrl::CTarveshCtrl() {
    ++gLiveObjects;
    AppIdentity.Id = 0;
    AppIdentity.Version.MajorNum = 1;
    AppIdentity.Version.MinorNum = 1;
    AppIdentity.Version.Language = TWLG_CHINESE_PRC;
    AppIdentity.Version.Country = TWCY_CHINA;
    setStr32(AppIdentity.Version.Info, "Belmarc Image Manager");
    AppIdentity.ProtocolMajor = TWON_PROTOCOLMAJOR;
    AppIdentity.ProtocolMinor = TWON_PROTOCOLMINOR;
    AppIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    setStr32(AppIdentity.Manufacturer, "Belmarc");
    setStr32(AppIdentity.ProductFamily, "Image Manager");
    setStr32(AppIdentity.ProductName, "Belmarc Image Manager");
    window_.magic = kWindowMagic;
    window_.owner = this;
    window_.post = [](void *owner, const WindowMessage *message) {
        static_cast<CTarveshCtrl *>(owner)->postMessage(*message);
    };
}

CTarveshCtrl::~CTarveshCtrl() {
    // A connection opened by SelectSource without a window would otherwise stay open.
    if (hasWindow())
        OnDestroy();
    else if (SourceIdentity.Id != 0)
        closeSourceManager();
    --gLiveObjects;
}

int CTarveshCtrl::liveObjects() {
    return gLiveObjects.load();
}

// Every call passes this control's identity to the loaded entry point; before one is loaded all
// calls fail with TWRC_FAILURE.
TW_UINT16 CTarveshCtrl::call(TW_IDENTITY *dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void *data) {
    DSMENTRYPROC entry = dsm_.entry();
    if (entry == nullptr)
        return TWRC_FAILURE;
    return entry(&AppIdentity, dest, dg, dat, msg, data);
}

// Opened on windowHandle_, which OnCreate points at the in-process window.
TW_UINT16 CTarveshCtrl::openSourceManager() {
    return call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &windowHandle_);
}

// Closes the source, then the manager; dropSourceManager alone is used where opening or finding a
// source failed.
void CTarveshCtrl::closeSourceManager() {
    call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceIdentity);
    dropSourceManager();
}

void CTarveshCtrl::dropSourceManager() {
    call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &windowHandle_);
    // An Id of 0 is what every later check reads as no connection.
    SourceIdentity.Id = 0;
}

// Returns -1 when a window already exists and 0 otherwise, even if the manager did not open; the
// parent window is not used.
int32_t CTarveshCtrl::OnCreate(void * /*parentWindow*/) {
    if (hasWindow())
        return -1;
    windowHandle_ = &window_;
    if (openSourceManager() != TWRC_SUCCESS)
        return 0;
    if (call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &SourceIdentity) != TWRC_SUCCESS) {
        // Without a default source nothing stays open, so Id is 0 again.
        dropSourceManager();
    }
    return 0;
}

void CTarveshCtrl::OnDestroy() {
    if (acquiring_) {
        // The loop under way still talks to the source: the window goes when it ends.
        destroyPending_ = true;
        stopBatch_ = true;
        return;
    }
    // Outside a batch the source and manager close, and queued messages are dropped so a later
    // window starts with an empty queue.
    if (SourceIdentity.Id != 0)
        closeSourceManager();
    windowHandle_ = nullptr;
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.clear();
}

void CTarveshCtrl::postMessage(const WindowMessage &message) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(message);
    }
    queueReady_.notify_one();
}

// Blocks until a message is queued; a consumed WM_QUIT returns false, which ends the event loop in
// AcquireImage.
bool CTarveshCtrl::nextMessage(WindowMessage &message) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueReady_.wait(lock, [this] { return !queue_.empty(); });
    message = queue_.front();
    queue_.pop_front();
    return message.message != WM_QUIT;
}

void CTarveshCtrl::raiseImageDone(const char *szFilename, void *NativeFile) {
    // Once a stop is asked for, later images go unreported even while a loop finishes its current
    // transfer.
    if (stopBatch_ || !imageDone_)
        return;
    // A copy: the handler may install another one while it runs.
    const ImageDoneHandler handler = imageDone_;
    handler(szFilename, NativeFile);
}

// Returns the opened source's product name, or "1" on any failure.
std::string CTarveshCtrl::SelectSource(const std::string &szScanner) {
    if (acquiring_)
        return "1"; // closing the source would pull it from under the running batch
    if (SourceIdentity.Id == 0) {
        const TW_UINT16 opened = openSourceManager();
        call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceIdentity);
        if (opened != TWRC_SUCCESS)
            return "1";
    } else {
        call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceIdentity);
    }
    // A given name is matched against each enumerated product name until enumeration fails; an
    // empty name shows the manager's selection dialog and falls back to the default source if that
    // fails.
    if (!szScanner.empty()) {
        call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &SourceIdentity);
        while (str32(SourceIdentity.ProductName) != szScanner) {
            if (call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &SourceIdentity) != TWRC_SUCCESS)
                break;
        }
    } else if (call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &SourceIdentity) != TWRC_SUCCESS) {
        call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &SourceIdentity);
    }
    // A source that will not open takes the manager down with it, leaving Id 0.
    if (call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &SourceIdentity) != TWRC_SUCCESS) {
        dropSourceManager();
        return "1";
    }
    return str32(SourceIdentity.ProductName);
}

bool CTarveshCtrl::listSources(std::vector<std::string> &names) {
    // Uses the open connection, or a short-lived one that leaves no trace.
    const bool temporary = SourceIdentity.Id == 0;
    if (temporary && openSourceManager() != TWRC_SUCCESS)
        return false;
    // Enumerates into its own identity so SourceIdentity is untouched; returns true even when no
    // source is found.
    TW_IDENTITY source{};
    TW_UINT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
    while (rc == TWRC_SUCCESS) {
        names.push_back(str32(source.ProductName));
        rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
    }
    if (temporary)
        call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &windowHandle_);
    return true;
}

// Length is counted in code points against kMaxImagePathChars, and 1 is returned whether or not
// the path was taken.
int32_t CTarveshCtrl::SetImagePath(const std::string &szPath) {
    // A longer path is refused whole: a cut one could name another folder.
    if (utf8Length(szPath) <= kMaxImagePathChars)
        ImagePath = szPath;
    return 1;
}

// Mode 1 makes AcquireImage follow the source's transfer mechanism; any other value takes the JPEG
// loop.
int32_t CTarveshCtrl::SetTransfersMode(int32_t nTransMode) {
    TransferMode = nTransMode;
    return 0;
}

// Wraps the value as a TW_ONEVALUE in a global memory block for MSG_SET and frees the block
// whatever the result.
TW_UINT16 CTarveshCtrl::setCapability(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
    const TW_ONEVALUE value{itemType, item};
    gmem::Handle container = gmem::globalAllocCopy(&value, sizeof value);
    if (container == nullptr)
        return TWRC_FAILURE;
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, container};
    const TW_UINT16 rc = call(&SourceIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    gmem::globalFree(container);
    return rc;
}

// Closes and reopens the source before setting pixel type, resolution, duplex and transfer
// mechanism; only the last setting's result is returned, and earlier failures are ignored.
TW_UINT16 CTarveshCtrl::ConfigureSource() {
    call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceIdentity);
    const TW_UINT16 opened = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &SourceIdentity);
    if (opened != TWRC_SUCCESS) {
        dropSourceManager();
        return opened;
    }
    const TW_UINT32 dpi300 = 300; // TW_FIX32 {Whole 300, Frac 0}
    setCapability(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB);
    setCapability(ICAP_XRESOLUTION, TWTY_FIX32, dpi300);
    setCapability(ICAP_YRESOLUTION, TWTY_FIX32, dpi300);
    setCapability(CAP_DUPLEXENABLED, TWTY_BOOL, TW_FALSE);
    setCapability(0x9201, TWTY_BOOL, TW_TRUE);
    setCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE);
    setCapability(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_NONE);
    setCapability(0x9200, TWTY_BOOL, TW_TRUE);
    // Every mode asks for native transfers: the JPEG loop of the other modes
    // takes native images, which a source set to file transfers would refuse.
    const TW_UINT16 last = setCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE);
    // ShowUI false sends AcquireImage down its branch without the source's interface.
    SourceUi.hParent = windowHandle_;
    SourceUi.ModalUI = TW_FALSE;
    SourceUi.ShowUI = TW_FALSE;
    return last;
}

// A call made from a handler while a batch runs returns the previous result instead of starting
// another.
int32_t CTarveshCtrl::AcquireImage(int32_t nStart) {
    if (acquiring_)
        return AcquireResult;
    // Marks the acquisition for the handlers it calls, and carries out a window
    // destruction they asked for once it is over, however it ends.
    struct Running {
        CTarveshCtrl &ctrl;
        explicit Running(CTarveshCtrl &c) : ctrl(c) {
            ctrl.acquiring_ = true;
            ctrl.stopBatch_ = false;
        }
        ~Running() {
            // acquiring_ is cleared first so the deferred OnDestroy tears down instead of
            // deferring again.
            ctrl.acquiring_ = false;
            if (ctrl.destroyPending_) {
                ctrl.destroyPending_ = false;
                ctrl.OnDestroy();
            }
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
    } running(*this);
    // Its result is not checked; if the source is unusable, enabling fails below and nothing
    // transfers.
    ConfigureSource();
    if (call(&SourceIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &SourceUi) == TWRC_SUCCESS) {
        StartNumber = nStart;
        if (SourceUi.ShowUI == TW_FALSE) {
            if (TransferMode == 1)
                TransferByMechanism();
            else
                JpegTransferLoop(nStart);
        } else if (SourceUi.hParent != nullptr) {
            // The source runs its own interface and reports through our window.
            WindowMessage message{};
            while (nextMessage(message)) {
                ProcessSourceEvent(&message);
                if (SourceUi.hParent == nullptr || stopBatch_)
                    break;
            }
        }
    }
    // Closes and reopens the source after every attempt, whether or not enabling succeeded.
    call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceIdentity);
    call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &SourceIdentity);
    return AcquireResult;
}

// Messages that are not source events come back with the manager's code unchanged; a
// transfer-ready event runs the transfer, and a close request disables the source, which ends the
// event loop.
TW_UINT16 CTarveshCtrl::ProcessSourceEvent(WindowMessage *message) {
    TW_EVENT event{message, MSG_NULL};
    const TW_UINT16 rc = call(&SourceIdentity, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (rc != TWRC_DSEVENT)
        return rc;
    switch (event.TWMessage) {
    case MSG_XFERREADY:
        TransferByMechanism();
        break;
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK:
        DisableSource();
        break;
    default:
        break;
    }
    return TWRC_DSEVENT;
}

// A null hParent marks the source as disabled, so a second request does nothing; it is cleared
// only when disabling succeeds.
TW_UINT16 CTarveshCtrl::DisableSource() {
    if (SourceUi.hParent == nullptr)
        return TWRC_SUCCESS;
    const TW_UINT16 rc = call(&SourceIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &SourceUi);
    if (rc == TWRC_SUCCESS)
        SourceUi.hParent = nullptr;
    return rc;
}

// Returns 0 when the query fails or the container does not lock; the container the source
// allocated is freed here.
TW_UINT32 CTarveshCtrl::GetCurrentCapability(TW_UINT16 cap) {
    TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
    if (call(&SourceIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &capability) != TWRC_SUCCESS)
        return 0;
    TW_UINT32 item = 0;
    const auto *bytes = static_cast<const unsigned char *>(gmem::globalLock(capability.hContainer));
    if (bytes != nullptr) {
        // A container too small for a TW_ONEVALUE yields 0 rather than a read past its end.
        if (gmem::globalSize(capability.hContainer) >= sizeof(TW_ONEVALUE))
            std::memcpy(&item, bytes + offsetof(TW_ONEVALUE, Item), sizeof(item));
        gmem::globalUnlock(capability.hContainer);
        gmem::globalFree(capability.hContainer);
    }
    return item;
}

int CTarveshCtrl::TransferByMechanism() {
    switch (GetCurrentCapability(ICAP_XFERMECH)) {
    case TWSX_NATIVE:
        return NativeTransferLoop();
    case TWSX_FILE:
        return FileTransferLoop();
    case TWSX_MEMORY:
        return MemoryTransferLoop();
    default:
        return 0;
    }
}

// With success and a Count of 0 the batch is over, a stop request ends it at once, and a failed
// MSG_ENDXFER alone does not stop it.
bool CTarveshCtrl::endTransferGoesOn() {
    TW_PENDINGXFERS pending{};
    const TW_UINT16 rc = call(&SourceIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    return !stopBatch_ && (rc != TWRC_SUCCESS || pending.Count != 0);
}

// Each image is wrapped in HandedImage, so the handler gets locked bytes that are freed as soon as
// it returns; the number of images shown is returned.
int CTarveshCtrl::NativeTransferLoop() {
    int count = 0;
    for (;;) {
        TW_HANDLE image = nullptr;
        const TW_UINT16 rc = call(&SourceIdentity, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image);
        // A cancelled transfer still hands its handle over; after any other
        // result what the source left there is not ours to free.
        if (rc == TWRC_CANCEL)
            gmem::globalFree(image);
        if (rc != TWRC_XFERDONE)
            break;
        {
            const HandedImage handed(image);
            if (handed.bytes() == nullptr)
                break;
            ++count;
            raiseImageDone(nullptr, handed.bytes());
        }
        if (!endTransferGoesOn())
            break;
    }
    return count;
}

// The zero-filled 256-byte TW_STR255 keeps a terminating zero: a 255-byte name is taken, a
// 256-byte one refused.
TW_UINT16 CTarveshCtrl::SetupAndTransferFile(const std::string &name, TW_UINT16 format) {
    TW_SETUPFILEXFER setup{};
    // The name must fit the 255 characters of TW_STR255 whole; a cut name would
    // make the source write some other file.
    if (name.size() >= sizeof(setup.FileName))
        return TWRC_FAILURE;
    std::memcpy(setup.FileName, name.data(), name.size());
    setup.Format = format;
    setup.VRefNum = 0;
    const TW_UINT16 rc = call(&SourceIdentity, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    if (rc != TWRC_SUCCESS)
        return rc;
    return call(&SourceIdentity, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
}

// Names run on from StartNumber with no separator added: ImagePath "/scans/img" and StartNumber 7
// give "/scans/img7.jpg", then "/scans/img8.jpg".
int CTarveshCtrl::FileTransferLoop() {
    const std::string path = ImagePath; // a handler's SetImagePath serves the next batch
    int k = 0;
    for (;;) {
        const std::string name = path + imageNameSuffix(static_cast<int64_t>(StartNumber) + k);
        if (SetupAndTransferFile(name, TWFF_JFIF) != TWRC_XFERDONE)
            break;
        raiseImageDone(name.c_str(), nullptr);
        ++k;
        if (!endTransferGoesOn())
            break;
    }
    return k;
}

// These hooks accept everything; a false from any of them cancels the image in
// TransferOneMemoryImage.
bool CTarveshCtrl::OnImageInfo(const TW_IMAGEINFO & /*info*/) {
    return true;
}
bool CTarveshCtrl::OnMemoryBlock(const TW_IMAGEMEMXFER & /*block*/) {
    return true;
}
bool CTarveshCtrl::OnMemoryDone() {
    return true;
}

// Reads the image info, then pulls blocks into the same buffer until the source reports the
// transfer done; each block reaches OnMemoryBlock before the next request overwrites it.
TW_UINT16 CTarveshCtrl::TransferOneMemoryImage(TW_IMAGEMEMXFER &memxfer) {
    TW_IMAGEINFO info{};
    const TW_UINT16 rc = call(&SourceIdentity, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    if (rc != TWRC_SUCCESS)
        return rc;
    if (!OnImageInfo(info))
        return TWRC_CANCEL;
    for (;;) {
        const TW_UINT16 got = call(&SourceIdentity, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &memxfer);
        if (got != TWRC_SUCCESS && got != TWRC_XFERDONE)
            return got;
        if (!OnMemoryBlock(memxfer))
            return TWRC_CANCEL;
        if (got == TWRC_XFERDONE)
            return OnMemoryDone() ? TWRC_XFERDONE : TWRC_CANCEL;
    }
}

// One buffer of the source's preferred size serves every block and image; one byte is allocated
// when Preferred is 0, and the control owns and frees it.
int CTarveshCtrl::MemoryTransferLoop() {
    TW_SETUPMEMXFER setup{};
    if (call(&SourceIdentity, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS)
        return 0;
    std::unique_ptr<unsigned char[]> buffer(
        new (std::nothrow) unsigned char[setup.Preferred == 0 ? 1 : setup.Preferred]);
    if (buffer == nullptr)
        return 0;
    TW_IMAGEMEMXFER memxfer{};
    memxfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    memxfer.Memory.Length = setup.Preferred;
    memxfer.Memory.TheMem = buffer.get();
    int count = 0;
    while (TransferOneMemoryImage(memxfer) == TWRC_XFERDONE) {
        ++count;
        if (!endTransferGoesOn())
            break;
    }
    return count;
}

// The pending count starts at 0xFFFF so the first transfer is always tried; failed and cancelled
// transfers still go through MSG_ENDXFER but do not advance k.
int CTarveshCtrl::JpegTransferLoop(int32_t nStart) {
    const std::string path = ImagePath; // a handler's SetImagePath serves the next batch
    int k = 0;
    TW_UINT16 pending = 0xFFFF;
    while (pending != 0) {
        TW_HANDLE image = nullptr;
        const TW_UINT16 rc = call(&SourceIdentity, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image);
        if (rc == TWRC_XFERDONE) {
            const HandedImage handed(image);
            const std::string name = path + imageNameSuffix(static_cast<int64_t>(nStart) + k);
            // The handle stays locked by HandedImage while it is saved and is freed at the block's
            // end, after the handler has been given the file name.
            SaveDibAsJpeg(name, image);
            ++k;
            raiseImageDone(name.c_str(), nullptr);
        } else if (rc == TWRC_CANCEL) {
            gmem::globalFree(image);
        }
        TW_PENDINGXFERS end{};
        if (call(&SourceIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &end) != TWRC_SUCCESS ||
            stopBatch_)
            break;
        pending = end.Count;
    }
    // Disables the source directly rather than through DisableSource, so hParent keeps its value.
    call(&SourceIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &SourceUi);
    return k;
}

} // namespace tarvesh
