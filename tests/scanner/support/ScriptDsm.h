// A source manager for tests: it answers DSM_Entry from a script of results
// and records every request it receives, with the TWAIN state it leaves.
#pragma once

#include <tarvesh/twain_types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scriptdsm {

using namespace tarvesh::twain;

// One image the source hands over, and how its transfer ends.
struct Transfer {
    TW_UINT16 getResult = TWRC_XFERDONE; // result of the native, file or memory GET
    std::vector<uint8_t> dib;            // the native block (a handle is handed over on XFERDONE and CANCEL)
    TW_UINT16 endResult = TWRC_SUCCESS;  // result of MSG_ENDXFER
    TW_UINT16 pendingAfter = 0;          // Count reported by MSG_ENDXFER
    int memoryBlocks = 1;                // blocks of a memory transfer
    // On any other result than XFERDONE and CANCEL, the source still writes a
    // handle into the request: one it owns and frees itself.
    bool leavesOwnHandle = false;
};

struct Script {
    std::vector<std::string> sources;                       // product names in list order
    std::optional<size_t> defaultSource = 0;                // none: MSG_GETDEFAULT fails
    std::optional<size_t> userSelects;                      // none: MSG_USERSELECT is cancelled
    std::optional<TW_UINT16> currentXferMech = TWSX_NATIVE; // none: MSG_GETCURRENT fails
    size_t currentContainerSize = sizeof(TW_ONEVALUE);      // bytes of the container MSG_GETCURRENT returns
    bool sourceShowsUi = false;                             // MSG_ENABLEDS sets ShowUI
    std::vector<TW_UINT16> uiEvents;                        // posted on enable, one DSEVENT each
    std::deque<Transfer> transfers;
    // Results that replace the usual one for the next requests of a kind,
    // keyed like the recorded calls ("IDENTITY/OPENDS").
    std::map<std::string, std::deque<TW_UINT16>> results;
};

struct Call {
    std::string what;      // e.g. "IDENTITY/OPENDS", "CAPABILITY/SET 0x0101 t4 v2 n6"
    int stateAfter = 0;    // TWAIN state of the session after the request
    bool toSource = false; // pDest was given
};

Script &script();
const std::vector<Call> &calls();
// The request texts alone, optionally only those starting with `prefix`.
std::vector<std::string> callNames(const std::string &prefix = "");
void reset();
// Forgets the calls recorded so far, keeping the script and the state.
void clearCalls();
int state();
// Handles a source left in failed requests, still its own.
size_t ownHandles();
// The identity last presented with MSG_OPENDSM.
const TW_IDENTITY &application();
// Global memory handles alive now, allocated by anyone in the process.
size_t liveHandles();
// The most handles alive at once while a capability request was being served.
size_t peakHandlesDuringCapability();

} // namespace scriptdsm
