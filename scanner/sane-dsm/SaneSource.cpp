/*
 * Turns TWAIN requests to one source into calls on a single SANE handle. TWAIN's state is kept in
 * state_, and requests that come out of order are refused with a sequence error. request first
 * waits for any read-ahead thread, then sends image requests to imageRequest, capabilities to
 * capabilityRequest and the rest to inline cases. A native transfer reads one picture and may
 * start the next feeder sheet on a worker thread; endTransfer then reports whether another sheet
 * waits. A failed or cancelled picture sets batchOver_, which makes the next MSG_ENDXFER cancel
 * the scan instead of feeding on.
 */
#include "SaneSource.h"

#include "DibImage.h"
#include "SaneOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarvesh::sanedsm {

using namespace twain;

namespace {

// Sent as the pending count while another sheet may follow; 0 ends the batch.
constexpr TW_UINT16 kUnknownPending = 0xFFFF;

// Only memory shortage and invalid values have their own codes. Every other SANE status becomes an
// operation error.
TW_UINT16 conditionOf(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    case SANE_STATUS_INVAL:
        return TWCC_BADVALUE;
    default:
        return TWCC_OPERATIONERROR;
    }
}

Reply fromCondition(TW_UINT16 cc) {
    return cc == TWCC_SUCCESS ? succeed() : fail(cc);
}

} // namespace

Source::Source(SANE_Handle handle, std::string device, TW_UINT32 id)
    : handle_(handle), input_(handle), device_(std::move(device)), id_(id) {}

Source::~Source() {
    // The read-ahead thread is joined before the handle is cancelled and closed, since it may
    // still be calling SANE on it.
    discardAhead();
    sane_cancel(handle_);
    sane_close(handle_);
}

void Source::settle() {
    if (ahead_ && ahead_->worker.joinable())
        ahead_->worker.join();
}

void Source::discardAhead() {
    settle();
    // Settling first matters: destroying a std::thread that is still joinable terminates the
    // program.
    ahead_.reset();
}

// Starts the next sheet of a feeder while the application handles this one;
// MSG_ENDXFER and the next native transfer collect it.
void Source::readAhead(double dpi) {
    // File and memory transfers read their own picture on request, and a flatbed has no next
    // sheet, so only native feeder transfers read ahead.
    if (mechanism_ != TWSX_NATIVE || !isFeeder(handle_))
        return;
    ahead_ = std::make_unique<Prefetch>();
    Prefetch *next = ahead_.get();
    SANE_Handle h = handle_;
    // The thread writes only into the Prefetch it was given. The pointer stays valid because
    // ahead_ is reset only after settle has joined the thread.
    ahead_->worker = std::thread([next, h, dpi] {
        next->started = sane_start(h);
        if (next->started == SANE_STATUS_GOOD) {
            SaneFrameInput in(h);
            next->read = readPicture(in, Layout::Dib, dpi, next->picture, next->why);
        }
    });
}

Reply Source::request(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void *data) {
    settle();
    if (dg == DG_IMAGE)
        return imageRequest(dat, msg, data);
    switch (dat) {
    case DAT_CAPABILITY:
        return capabilityRequest(msg, static_cast<TW_CAPABILITY *>(data));
    case DAT_EVENT:
        if (msg != MSG_PROCESSEVENT)
            return fail(TWCC_BADPROTOCOL);
        // No user interface, so no window message is ever the source's.
        if (data != nullptr)
            static_cast<TW_EVENT *>(data)->TWMessage = MSG_NULL;
        return succeed(TWRC_NOTDSEVENT);
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDS) {
            if (state_ != State::Open)
                return fail(TWCC_SEQERROR);
            // Scanning starts on enable, so state 5 is skipped. A failed start is cancelled, and
            // the source stays in state 4.
            const SANE_Status status = sane_start(handle_);
            if (status != SANE_STATUS_GOOD) {
                sane_cancel(handle_);
                return fail(conditionOf(status));
            }
            state_ = State::XferReady; // the first image is ready at once
            batchOver_ = false;
            return succeed();
        }
        if (msg == MSG_DISABLEDS) {
            // Disabling is refused in state 7, while a transfer is under way.
            if (state_ != State::Enabled && state_ != State::XferReady)
                return fail(TWCC_SEQERROR);
            discardAhead();
            sane_cancel(handle_);
            state_ = State::Open;
            return succeed();
        }
        return fail(TWCC_BADPROTOCOL);
    case DAT_PENDINGXFERS:
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        if (msg == MSG_ENDXFER) {
            if (state_ != State::XferReady && state_ != State::Transferring)
                return fail(TWCC_SEQERROR);
            return endTransfer(static_cast<TW_PENDINGXFERS *>(data));
        }
        // Reset drops everything pending, including a sheet read ahead, and returns to state 5
        // with a count of zero.
        if (msg == MSG_RESET) {
            discardAhead();
            sane_cancel(handle_);
            state_ = State::Enabled;
            static_cast<TW_PENDINGXFERS *>(data)->Count = 0;
            return succeed();
        }
        if (msg == MSG_GET) {
            const bool ready = state_ == State::XferReady || state_ == State::Transferring;
            static_cast<TW_PENDINGXFERS *>(data)->Count = ready ? kUnknownPending : 0;
            return succeed();
        }
        return fail(TWCC_BADPROTOCOL);
    case DAT_SETUPMEMXFER: {
        if (msg != MSG_GET || data == nullptr)
            return fail(TWCC_BADPROTOCOL);
        SANE_Parameters p{};
        sane_get_parameters(handle_, &p);
        const TW_UINT32 row = static_cast<TW_UINT32>(std::max<SANE_Int>(p.bytes_per_line, 1));
        auto *setup = static_cast<TW_SETUPMEMXFER *>(data);
        setup->MinBufSize = row;
        // Preferred is the largest whole number of rows within 64 KiB, but at least one row. A
        // 3000-byte row gives 21 rows (63000 bytes); a 100000-byte row gives 100000. The maximum
        // is at least 16 MiB.
        setup->Preferred = std::max<TW_UINT32>(row, (64 * 1024 / row) * row);
        setup->MaxBufSize = std::max<TW_UINT32>(setup->Preferred, 16 * 1024 * 1024);
        return succeed();
    }
    case DAT_SETUPFILEXFER: {
        auto *setup = static_cast<TW_SETUPFILEXFER *>(data);
        if (setup == nullptr)
            return fail(TWCC_BADVALUE);
        if (msg == MSG_SET) {
            if (setup->Format != TWFF_JFIF && setup->Format != TWFF_BMP)
                return fail(TWCC_BADVALUE);
            // strnlen bounds the name by the array, so an unterminated FileName is read only
            // within it.
            fileName_.assign(setup->FileName, strnlen(setup->FileName, sizeof(setup->FileName)));
            fileFormat_ = setup->Format;
            return succeed();
        }
        if (msg == MSG_GET) {
            std::memset(setup->FileName, 0, sizeof(setup->FileName));
            // The array is zeroed first and at most its size less one byte is copied, so the name
            // returned is terminated and a longer one is cut.
            std::memcpy(setup->FileName, fileName_.data(),
                        std::min(fileName_.size(), sizeof(setup->FileName) - 1));
            setup->Format = fileFormat_;
            setup->VRefNum = 0;
            return succeed();
        }
        return fail(TWCC_BADPROTOCOL);
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

Reply Source::capabilityRequest(TW_UINT16 msg, TW_CAPABILITY *cap) {
    if (cap == nullptr)
        return fail(TWCC_BADVALUE);
    SANE_Handle h = handle_;
    if (msg == MSG_SET) {
        // Capabilities are set only in state 4; getting them is allowed in any state.
        if (state_ != State::Open)
            return fail(TWCC_SEQERROR);
        // Only one-value containers at least as large as TW_ONEVALUE are accepted. The value is
        // copied out so the container can be unlocked at once.
        if (cap->ConType != TWON_ONEVALUE || gmem::globalSize(cap->hContainer) < sizeof(TW_ONEVALUE))
            return fail(TWCC_BADVALUE);
        TW_ONEVALUE value;
        std::memcpy(&value, gmem::globalLock(cap->hContainer), sizeof(value));
        gmem::globalUnlock(cap->hContainer);
        switch (cap->Cap) {
        case ICAP_PIXELTYPE:
            return fromCondition(setPixelType(h, value.Item));
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
            return fromCondition(setResolution(h, cap->Cap, value.Item));
        case CAP_FEEDERENABLED:
            // Enabling the feeder picks a simplex feeder source, and disabling it picks a
            // non-feeder one; duplex is off either way.
            return fromCondition(setScanSource(h, value.Item != 0, false));
        case CAP_DUPLEXENABLED:
            // When the source is already in the requested duplex state, nothing changes; otherwise
            // a feeder source with the requested duplex is chosen.
            if ((value.Item != 0) == isDuplex(h))
                return succeed();
            return fromCondition(setScanSource(h, true, value.Item != 0));
        case ICAP_XFERMECH:
            if (value.Item > TWSX_MEMORY)
                return fail(TWCC_BADVALUE);
            mechanism_ = static_cast<TW_UINT16>(value.Item);
            return succeed();
        case ICAP_SUPPORTEDSIZES:
            return value.Item == TWSS_NONE ? succeed() : fail(TWCC_BADVALUE);
        default:
            return fail(TWCC_BADCAP);
        }
    }
    if (msg == MSG_GET || msg == MSG_GETCURRENT) {
        TW_ONEVALUE value{TWTY_UINT16, 0};
        switch (cap->Cap) {
        case ICAP_XFERMECH:
            value.Item = mechanism_;
            break;
        case ICAP_PIXELTYPE:
            value.Item = pixelTypeOf(h);
            break;
        case CAP_FEEDERENABLED:
            value = {TWTY_BOOL, isFeeder(h) ? 1u : 0u};
            break;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            const double dpi = resolutionOf(h);
            // The fraction is stored in 1/65536ths: 150.5 dpi gives Whole 150 and Frac 32768.
            TW_FIX32 fix{static_cast<TW_INT16>(dpi), static_cast<TW_UINT16>((dpi - std::floor(dpi)) * 65536)};
            value.ItemType = TWTY_FIX32;
            std::memcpy(&value.Item, &fix, sizeof(fix));
            break;
        }
        default:
            return fail(TWCC_BADCAP);
        }
        // Each get allocates a fresh container and passes it to the caller in hContainer.
        gmem::Handle container = gmem::globalAllocCopy(&value, sizeof value);
        if (container == nullptr)
            return fail(TWCC_LOWMEMORY);
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = container;
        return succeed();
    }
    return fail(TWCC_BADPROTOCOL);
}

// After one image: start the next sheet of a feeder, or end the batch.
Reply Source::endTransfer(TW_PENDINGXFERS *pending) {
    TW_UINT16 count = 0;
    // Clearing strips_ makes the next memory transfer read a new picture instead of continuing the
    // old one.
    strips_ = Picture{};
    if (batchOver_) {
        // Not left to asking the device whether it feeds sheets: after a failed
        // read some devices answer no question until they are cancelled.
        discardAhead();
        sane_cancel(handle_);
    } else if (ahead_) {
        // A sheet whose start succeeded is reported as pending, and its picture is collected by
        // the next native transfer. A failed start ends the batch.
        settle();
        if (ahead_->started == SANE_STATUS_GOOD) {
            count = kUnknownPending;
        } else {
            discardAhead();
            sane_cancel(handle_);
        }
    } else if (isFeeder(handle_) && sane_start(handle_) == SANE_STATUS_GOOD) {
        count = kUnknownPending;
    } else {
        sane_cancel(handle_);
    }
    state_ = count != 0 ? State::XferReady : State::Enabled;
    if (pending != nullptr)
        pending->Count = count;
    return succeed();
}

Reply Source::pictureFailed(SANE_Status status, const std::string &why) {
    // A jam or a cancel at the scanner means the sheets after it are not wanted.
    batchOver_ = true;
    if (status == SANE_STATUS_CANCELLED) {
        // A cancel reports TWRC_CANCEL and moves to state 7, so the application's MSG_ENDXFER is
        // accepted and ends the batch.
        state_ = State::Transferring;
        return succeed(TWRC_CANCEL);
    }
    std::fprintf(stderr, "tarvesh-sane-dsm: %s: %s\n", device_.c_str(), why.c_str());
    return fail(conditionOf(status));
}

Reply Source::writeFile(Picture &picture) {
    // The picture's memory is taken over here and freed after writing, whether or not the write
    // succeeded.
    gmem::Handle dib = picture.take();
    image::DibView view;
    bool ok = image::parseDib(gmem::globalLock(dib), gmem::globalSize(dib), view);
    if (ok)
        ok = fileFormat_ == TWFF_JFIF ? image::writeJpeg(fileName_, view) : image::writeBmp(fileName_, view);
    gmem::globalUnlock(dib);
    gmem::globalFree(dib);
    if (ok)
        return succeed(TWRC_XFERDONE);
    std::fprintf(stderr, "tarvesh-sane-dsm: %s: cannot write %s\n", device_.c_str(), fileName_.c_str());
    batchOver_ = true;
    return fail(TWCC_OPERATIONERROR);
}

Reply Source::memoryBlock(TW_IMAGEMEMXFER *block) {
    if (block == nullptr || block->Memory.TheMem == nullptr)
        return fail(TWCC_BADVALUE);
    // An empty strips_ means no memory transfer is under way. The whole picture is read at once
    // and then handed out in blocks of rows.
    if (strips_.empty()) {
        std::string why;
        const SANE_Status status = readPicture(input_, Layout::Strips, resolutionOf(handle_), strips_, why);
        if (status != SANE_STATUS_GOOD)
            return pictureFailed(status, why);
        memoryRow_ = 0;
    }
    const size_t rowBytes = strips_.rowBytes();
    void *memory = block->Memory.TheMem;
    bool locked = false;
    // A TWMF_HANDLE buffer is a global handle that must be locked, and it must be at least as long
    // as it claims.
    if (block->Memory.Flags & TWMF_HANDLE) {
        if (gmem::globalSize(memory) < block->Memory.Length)
            return fail(TWCC_BADVALUE);
        memory = gmem::globalLock(memory);
        locked = true;
    }
    // Blocks hold whole rows only. With a 65536-byte buffer and 3000-byte rows, 21 rows fit, so a
    // 100-row image goes out as 21, 21, 21, 21 and 16 rows; the last block returns TWRC_XFERDONE.
    const size_t rowsFit = block->Memory.Length / rowBytes;
    if (rowsFit == 0) {
        if (locked)
            gmem::globalUnlock(block->Memory.TheMem);
        return fail(TWCC_BADVALUE);
    }
    const size_t rows = std::min(rowsFit, static_cast<size_t>(strips_.height()) - memoryRow_);
    std::memcpy(memory, strips_.stripRow(memoryRow_), rows * rowBytes);
    if (locked)
        gmem::globalUnlock(block->Memory.TheMem);
    block->Compression = 0;
    block->BytesPerRow = static_cast<TW_UINT32>(rowBytes);
    block->Columns = static_cast<TW_UINT32>(strips_.width());
    block->Rows = static_cast<TW_UINT32>(rows);
    block->XOffset = 0;
    block->YOffset = static_cast<TW_UINT32>(memoryRow_);
    block->BytesWritten = static_cast<TW_UINT32>(rows * rowBytes);
    memoryRow_ += rows;
    state_ = State::Transferring;
    return succeed(memoryRow_ >= static_cast<size_t>(strips_.height()) ? TWRC_XFERDONE : TWRC_SUCCESS);
}

Reply Source::imageRequest(TW_UINT16 dat, TW_UINT16 msg, void *data) {
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    switch (dat) {
    case DAT_IMAGEINFO: {
        if (state_ != State::XferReady || data == nullptr)
            return fail(TWCC_SEQERROR);
        SANE_Parameters p{};
        if (sane_get_parameters(handle_, &p) != SANE_STATUS_GOOD)
            return fail(TWCC_OPERATIONERROR);
        auto *info = static_cast<TW_IMAGEINFO *>(data);
        std::memset(info, 0, sizeof(*info));
        const double dpi = resolutionOf(handle_);
        // Only the whole dpi is reported, so 150.5 dpi appears as 150.
        info->XResolution = info->YResolution = {static_cast<TW_INT16>(dpi), 0};
        info->ImageWidth = p.pixels_per_line;
        info->ImageLength = p.lines;
        const bool rgb = p.format != SANE_FRAME_GRAY; // colour in one frame or in three
        info->SamplesPerPixel = rgb ? 3 : 1;
        // A depth of 1 is reported as one bit per sample; every other depth is reported as 8.
        const int bits = p.depth == 1 ? 1 : 8;
        for (int i = 0; i < info->SamplesPerPixel; ++i)
            info->BitsPerSample[i] = static_cast<TW_INT16>(bits);
        info->BitsPerPixel = static_cast<TW_INT16>(bits * info->SamplesPerPixel);
        info->PixelType = static_cast<TW_INT16>(rgb ? TWPT_RGB : bits == 1 ? TWPT_BW : TWPT_GRAY);
        return succeed();
    }
    case DAT_IMAGENATIVEXFER:
    case DAT_IMAGEFILEXFER: {
        if (state_ != State::XferReady)
            return fail(TWCC_SEQERROR);
        if (dat == DAT_IMAGENATIVEXFER && data == nullptr)
            return fail(TWCC_BADVALUE);
        const double dpi = resolutionOf(handle_);
        Picture picture;
        std::string why;
        SANE_Status status;
        // A read-ahead result is used instead of reading; settle at the top of request has already
        // joined its thread. Its failure is reported like a direct one.
        if (ahead_) {
            status = ahead_->read;
            picture = std::move(ahead_->picture);
            why = std::move(ahead_->why);
            ahead_.reset();
        } else {
            status = readPicture(input_, Layout::Dib, dpi, picture, why);
        }
        if (status != SANE_STATUS_GOOD)
            return pictureFailed(status, why);
        state_ = State::Transferring;
        if (dat == DAT_IMAGEFILEXFER)
            return writeFile(picture);
        *static_cast<TW_HANDLE *>(data) = picture.take();
        readAhead(dpi);
        return succeed(TWRC_XFERDONE);
    }
    case DAT_IMAGEMEMXFER:
        if (state_ != State::XferReady && state_ != State::Transferring)
            return fail(TWCC_SEQERROR);
        return memoryBlock(static_cast<TW_IMAGEMEMXFER *>(data));
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

} // namespace tarvesh::sanedsm
