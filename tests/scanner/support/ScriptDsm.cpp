/*
 * Stands in for the TWAIN source manager and one scripted source. DSM_Entry labels each call
 * "DAT/MSG", answers it either from a queue of scripted return codes in Script::results or through
 * serve, which imitates a well-behaved source and moves a TWAIN state number, then logs the Call
 * with the state it left. All state lives in one World reached through world(), which the
 * accessors read for tests. tarvesh_gmem_observe keeps the set of live global handles, and reset
 * frees the handles the script kept while carrying that set over.
 */
#include "ScriptDsm.h"

#include <tarvesh/global_memory.h>
#include <tarvesh/window.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace scriptdsm {

namespace {

struct World {
    Script script;
    std::vector<Call> calls;
    // Starts at 1; serve sets 3 on opening the manager, 2 on closing it, and 4 to 7 as the source
    // is opened, enabled and transfers.
    int state = 1;
    // Reported once by DAT_STATUS, which then puts it back to success.
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    // Position in Script::sources for MSG_GETFIRST and MSG_GETNEXT.
    size_t listIndex = 0;
    TW_IDENTITY app{};
    void *window = nullptr;
    std::set<void *> handles;
    // Handles handed out with leavesOwnHandle; reset frees those still live.
    std::vector<void *> ownHandles;
    // Largest count of live handles seen on entry to a MSG_SET capability call.
    size_t peakDuringCapability = 0;
};

World &world() {
    static World w;
    return w;
}

const char *datName(TW_UINT16 dat) {
    switch (dat) {
    case DAT_CAPABILITY:
        return "CAPABILITY";
    case DAT_EVENT:
        return "EVENT";
    case DAT_IDENTITY:
        return "IDENTITY";
    case DAT_PARENT:
        return "PARENT";
    case DAT_PENDINGXFERS:
        return "PENDINGXFERS";
    case DAT_SETUPMEMXFER:
        return "SETUPMEMXFER";
    case DAT_SETUPFILEXFER:
        return "SETUPFILEXFER";
    case DAT_STATUS:
        return "STATUS";
    case DAT_USERINTERFACE:
        return "USERINTERFACE";
    case DAT_IMAGEINFO:
        return "IMAGEINFO";
    case DAT_IMAGEMEMXFER:
        return "IMAGEMEMXFER";
    case DAT_IMAGENATIVEXFER:
        return "IMAGENATIVEXFER";
    case DAT_IMAGEFILEXFER:
        return "IMAGEFILEXFER";
    default:
        return "DAT?";
    }
}

const char *msgName(TW_UINT16 msg) {
    switch (msg) {
    case MSG_GET:
        return "GET";
    case MSG_GETCURRENT:
        return "GETCURRENT";
    case MSG_GETDEFAULT:
        return "GETDEFAULT";
    case MSG_GETFIRST:
        return "GETFIRST";
    case MSG_GETNEXT:
        return "GETNEXT";
    case MSG_SET:
        return "SET";
    case MSG_OPENDSM:
        return "OPENDSM";
    case MSG_CLOSEDSM:
        return "CLOSEDSM";
    case MSG_OPENDS:
        return "OPENDS";
    case MSG_CLOSEDS:
        return "CLOSEDS";
    case MSG_USERSELECT:
        return "USERSELECT";
    case MSG_DISABLEDS:
        return "DISABLEDS";
    case MSG_ENABLEDS:
        return "ENABLEDS";
    case MSG_PROCESSEVENT:
        return "PROCESSEVENT";
    case MSG_ENDXFER:
        return "ENDXFER";
    default:
        return "MSG?";
    }
}

void fillIdentity(TW_IDENTITY &id, const std::string &name, TW_UINT32 number) {
    // Zeroing first and copying at most size - 1 bytes keeps the terminating NUL; longer names are
    // cut short.
    std::memset(&id, 0, sizeof(id));
    id.Id = number;
    std::strncpy(id.ProductName, name.c_str(), sizeof(id.ProductName) - 1);
    std::strncpy(id.Manufacturer, "Script", sizeof(id.Manufacturer) - 1);
}

TW_HANDLE handOver(const std::vector<uint8_t> &bytes) {
    // Copies the bytes into new global memory; the receiver of the handle is expected to free it.
    return tarvesh::gmem::globalAllocCopy(bytes.data(), bytes.size());
}

// The usual answer of a well-behaved source, with the state it leads to.
TW_UINT16 serve(World &w, Call &call, TW_IDENTITY *origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                void *data) {
    Script &s = w.script;
    // Any message on DAT_PARENT other than MSG_OPENDSM is taken as closing the manager.
    if (dg == DG_CONTROL && dat == DAT_PARENT) {
        if (msg == MSG_OPENDSM) {
            if (w.state >= 3) {
                w.conditionCode = TWCC_SEQERROR; // one connection per application
                return TWRC_FAILURE;
            }
            // Stored before the Id is written, so application() returns the identity as the
            // application passed it.
            w.app = *origin;
            origin->Id = 77;
            // data is read as a pointer to the parent window handle.
            w.window = data != nullptr ? *static_cast<void **>(data) : nullptr;
            w.state = 3;
        } else {
            w.state = 2;
        }
        return TWRC_SUCCESS;
    }
    // Until the manager is open, every other call fails without setting a condition code.
    if (w.state < 3)
        return TWRC_FAILURE; // the source manager is not open
    if (dat == DAT_STATUS) {
        static_cast<TW_STATUS *>(data)->ConditionCode = w.conditionCode;
        w.conditionCode = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY) {
        auto *id = static_cast<TW_IDENTITY *>(data);
        switch (msg) {
        case MSG_GETFIRST:
        case MSG_GETNEXT:
            // Ids are index + 1: with sources {"A","B"}, GETFIRST gives A with Id 1, GETNEXT gives
            // B with Id 2, and a further GETNEXT reaches index 2 and ends the list.
            w.listIndex = msg == MSG_GETFIRST ? 0 : w.listIndex + 1;
            if (w.listIndex >= s.sources.size())
                return TWRC_ENDOFLIST;
            fillIdentity(*id, s.sources[w.listIndex], static_cast<TW_UINT32>(w.listIndex + 1));
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
            if (!s.defaultSource || *s.defaultSource >= s.sources.size())
                return TWRC_FAILURE;
            fillIdentity(*id, s.sources[*s.defaultSource], static_cast<TW_UINT32>(*s.defaultSource + 1));
            return TWRC_SUCCESS;
        case MSG_USERSELECT:
            // Without a scripted choice the selection dialog counts as cancelled; otherwise the
            // chosen index gives the identity, with Id index + 1.
            if (!s.userSelects)
                return TWRC_CANCEL;
            fillIdentity(*id, s.sources[*s.userSelects], static_cast<TW_UINT32>(*s.userSelects + 1));
            return TWRC_SUCCESS;
        case MSG_OPENDS:
            // A source with an empty product name cannot be opened; an opened one gets Id 5 and
            // state 4.
            if (id->ProductName[0] == '\0')
                return TWRC_FAILURE;
            id->Id = 5;
            w.state = 4;
            return TWRC_SUCCESS;
        case MSG_CLOSEDS:
            w.state = 3;
            return TWRC_SUCCESS;
        default:
            return TWRC_FAILURE;
        }
    }
    if (dat == DAT_CAPABILITY) {
        auto *cap = static_cast<TW_CAPABILITY *>(data);
        char text[64];
        if (msg == MSG_SET) {
            w.peakDuringCapability = std::max(w.peakDuringCapability, w.handles.size());
            const size_t size = tarvesh::gmem::globalSize(cap->hContainer);
            TW_ONEVALUE v{};
            // The container is read as TW_ONEVALUE only if it is big enough; otherwise the log
            // shows zeros for type and value next to the real size.
            if (size >= sizeof(v))
                std::memcpy(&v, tarvesh::gmem::globalLock(cap->hContainer), sizeof(v));
            tarvesh::gmem::globalUnlock(cap->hContainer);
            std::snprintf(text, sizeof(text), " 0x%04x c%u t%u v%u n%zu", cap->Cap, cap->ConType, v.ItemType,
                          v.Item, size);
            call.what += text;
            return TWRC_SUCCESS;
        }
        std::snprintf(text, sizeof(text), " 0x%04x c%u", cap->Cap, cap->ConType);
        call.what += text;
        // Only MSG_GETCURRENT on ICAP_XFERMECH with a scripted mechanism is answered; resizing to
        // currentContainerSize lets a test hand back a container that is cut short or padded with
        // zeros.
        if (msg == MSG_GETCURRENT && s.currentXferMech && cap->Cap == ICAP_XFERMECH) {
            TW_ONEVALUE v{TWTY_UINT16, *s.currentXferMech};
            cap->ConType = TWON_ONEVALUE;
            std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&v),
                                       reinterpret_cast<uint8_t *>(&v) + sizeof(v));
            bytes.resize(s.currentContainerSize);
            cap->hContainer = handOver(bytes);
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    }
    if (dat == DAT_USERINTERFACE) {
        auto *ui = static_cast<TW_USERINTERFACE *>(data);
        if (msg == MSG_ENABLEDS) {
            w.state = 5;
            // With its own UI, the source posts one WM_USER + 1 message per uiEvents entry, its
            // index in wParam, for DAT_EVENT to turn back into a TWAIN message; without UI and
            // with transfers queued it goes straight to state 6.
            if (s.sourceShowsUi) {
                ui->ShowUI = TW_TRUE;
                for (size_t i = 0; i < s.uiEvents.size(); ++i)
                    tarvesh::postWindowMessage(ui->hParent, {tarvesh::WM_USER + 1, i, 0});
            } else if (!s.transfers.empty()) {
                w.state = 6;
            }
            return TWRC_SUCCESS;
        }
        // Any other message here, such as disabling, returns the source to state 4.
        w.state = 4;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_EVENT) {
        auto *event = static_cast<TW_EVENT *>(data);
        const auto *message = static_cast<const tarvesh::WindowMessage *>(event->pEvent);
        // Messages that are not this script's, or whose index is out of range, are left to the
        // application.
        if (message == nullptr || message->message != tarvesh::WM_USER + 1 ||
            message->wParam >= s.uiEvents.size())
            return TWRC_NOTDSEVENT;
        event->TWMessage = s.uiEvents[message->wParam];
        if (event->TWMessage == MSG_XFERREADY)
            w.state = 6;
        return TWRC_DSEVENT;
    }
    if (dat == DAT_PENDINGXFERS) {
        if (s.transfers.empty())
            return TWRC_FAILURE;
        // Each call consumes the front Transfer; on success the state is 6 while more transfers
        // are pending and 5 after the last, and any other result leaves the state as it was.
        const Transfer t = s.transfers.front();
        s.transfers.pop_front();
        static_cast<TW_PENDINGXFERS *>(data)->Count = t.pendingAfter;
        if (t.endResult == TWRC_SUCCESS)
            w.state = t.pendingAfter != 0 ? 6 : 5;
        return t.endResult;
    }
    if (dat == DAT_SETUPMEMXFER) {
        auto *setup = static_cast<TW_SETUPMEMXFER *>(data);
        *setup = {64, 4096, 1024};
        return TWRC_SUCCESS;
    }
    if (dat == DAT_SETUPFILEXFER) {
        call.what += std::string(" ") + static_cast<TW_SETUPFILEXFER *>(data)->FileName + " f" +
                     std::to_string(static_cast<TW_SETUPFILEXFER *>(data)->Format);
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IMAGEINFO) {
        static_cast<TW_IMAGEINFO *>(data)->ImageWidth = 8;
        // The width is written even when the call fails for lack of a queued transfer.
        return s.transfers.empty() ? TWRC_FAILURE : TWRC_SUCCESS;
    }
    if (dat == DAT_IMAGENATIVEXFER || dat == DAT_IMAGEFILEXFER || dat == DAT_IMAGEMEMXFER) {
        if (s.transfers.empty())
            return TWRC_FAILURE;
        Transfer &t = s.transfers.front();
        if (dat == DAT_IMAGEMEMXFER) {
            auto *block = static_cast<TW_IMAGEMEMXFER *>(data);
            call.what += " len" + std::to_string(block->Memory.Length) + " flags" +
                         std::to_string(block->Memory.Flags);
            // A result other than TWRC_XFERDONE is returned as it stands; otherwise each block
            // reports 16 bytes and memoryBlocks counts down, so 3 blocks give SUCCESS, SUCCESS,
            // XFERDONE.
            if (t.getResult != TWRC_XFERDONE)
                return t.getResult;
            block->BytesWritten = 16;
            w.state = 7;
            return --t.memoryBlocks > 0 ? TWRC_SUCCESS : TWRC_XFERDONE;
        }
        // Done or cancelled native transfers hand over a fresh DIB; with another result and
        // leavesOwnHandle the handle is still given but also kept, so reset can free it if the
        // application does not.
        if (dat == DAT_IMAGENATIVEXFER && (t.getResult == TWRC_XFERDONE || t.getResult == TWRC_CANCEL)) {
            *static_cast<TW_HANDLE *>(data) = handOver(t.dib);
        } else if (dat == DAT_IMAGENATIVEXFER && t.leavesOwnHandle) {
            w.ownHandles.push_back(handOver(t.dib));
            *static_cast<TW_HANDLE *>(data) = w.ownHandles.back();
        }
        // The Transfer stays queued here; only DAT_PENDINGXFERS removes it.
        if (t.getResult == TWRC_XFERDONE || t.getResult == TWRC_CANCEL)
            w.state = 7;
        return t.getResult;
    }
    return TWRC_FAILURE;
}

} // namespace

Script &script() {
    return world().script;
}
const std::vector<Call> &calls() {
    return world().calls;
}
int state() {
    return world().state;
}
const TW_IDENTITY &application() {
    return world().app;
}
size_t ownHandles() {
    return world().ownHandles.size();
}
size_t liveHandles() {
    return world().handles.size();
}
size_t peakHandlesDuringCapability() {
    return world().peakDuringCapability;
}

std::vector<std::string> callNames(const std::string &prefix) {
    std::vector<std::string> out;
    for (const Call &c : world().calls)
        if (c.what.rfind(prefix, 0) == 0)
            out.push_back(c.what);
    return out;
}

void clearCalls() {
    world().calls.clear();
}

void reset() {
    World &w = world();
    for (void *own : w.ownHandles)
        if (w.handles.count(own) != 0) // unless someone else freed it already
            tarvesh::gmem::globalFree(own);
    // The live set describes the whole process, so it survives the reset while every other field
    // returns to its default.
    const std::set<void *> keep = w.handles; // handles are the process's, not the script's
    w = World{};
    w.handles = keep;
}

} // namespace scriptdsm

using namespace scriptdsm;

extern "C" __attribute__((visibility("default"))) void tarvesh_gmem_observe(void *handle, size_t, int event) {
    // A positive event marks the handle live; any other event removes it. The size is not used.
    if (event > 0)
        world().handles.insert(handle);
    else
        world().handles.erase(handle);
}

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY *pOrigin,
                                                                      TW_IDENTITY *pDest, TW_UINT32 DG,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG,
                                                                      TW_MEMREF pData) {
    World &w = world();
    Call call;
    call.what = std::string(datName(DAT)) + "/" + msgName(MSG);
    // A call with a destination identity is one the application addressed to the source rather
    // than to the manager.
    call.toSource = pDest != nullptr;
    const std::string key = call.what;
    TW_UINT16 rc = TWRC_FAILURE;
    auto scripted = w.script.results.find(key);
    // Scripted results are looked up by the bare "DAT/MSG" label and bypass serve, so they change
    // no state and add no details to the log; an empty queue falls back to serve.
    if (scripted != w.script.results.end() && !scripted->second.empty()) {
        // A scripted result stands for a source that did nothing else.
        rc = scripted->second.front();
        scripted->second.pop_front();
    } else {
        rc = serve(w, call, pOrigin, DG, DAT, MSG, pData);
    }
    // Logged after answering, so stateAfter shows the state the call led to.
    call.stateAfter = w.state;
    w.calls.push_back(call);
    return rc;
}
