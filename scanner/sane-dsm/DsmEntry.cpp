// A source manager over SANE with the one entry DSM_Entry. Sources are the
// SANE devices (SaneDevices), capabilities set SANE options (SaneOptions), and
// an open source runs the TWAIN states over its device (SaneSource).
//
// Settings the capabilities do not cover come from the environment:
//   TARVESH_SANE_DEVICE   the default source (else the first device listed)
//   TARVESH_SANE_OPTIONS  "name=value;..." SANE options applied after each open
#include "SaneDevices.h"
#include "SaneOptions.h"
#include "SaneSource.h"

#include <tarvesh/twain_types.h>

#include <sane/sane.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

using namespace tarvesh::twain;
using namespace tarvesh::sanedsm;

namespace {

struct App {
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    size_t listIndex = 0;
    std::unique_ptr<Source> source;
};

struct Manager {
    // Hosts may call from several threads (a control per thread), and SANE
    // takes one call at a time.
    std::mutex mutex;
    std::map<TW_UINT32, App> apps;
    TW_UINT32 nextId = 1;
    bool saneUp = false;
    DeviceList devices;
};

Manager &manager() {
    static Manager m;
    return m;
}

Reply openSource(App &app, TW_IDENTITY *identity) {
    Manager &m = manager();
    if (app.source)
        return fail(TWCC_MAXCONNECTIONS);
    const std::optional<Device> device = m.devices.forIdentity(identity);
    if (!device)
        return fail(TWCC_NODS);
    SANE_Handle h = nullptr;
    if (sane_open(device->name.c_str(), &h) != SANE_STATUS_GOOD)
        return fail(TWCC_NODS);
    auto source = std::make_unique<Source>(h, device->name, m.devices.idOf(*device));
    applyEnvironmentOptions(h);
    if (identity != nullptr)
        fillIdentity(*identity, *device, source->id());
    app.source = std::move(source);
    return succeed();
}

Reply identityRequest(App &app, TW_UINT16 msg, TW_IDENTITY *identity) {
    Manager &m = manager();
    switch (msg) {
    case MSG_GETFIRST:
    case MSG_GETNEXT: {
        if (identity == nullptr)
            return fail(TWCC_BADVALUE);
        if (msg == MSG_GETFIRST) {
            m.devices.refresh();
            app.listIndex = 0;
        } else {
            ++app.listIndex;
        }
        if (app.listIndex >= m.devices.devices().size())
            return succeed(TWRC_ENDOFLIST);
        const Device &listed = m.devices.devices()[app.listIndex];
        fillIdentity(*identity, listed, m.devices.idOf(listed));
        return succeed();
    }
    case MSG_GETDEFAULT: {
        if (identity == nullptr)
            return fail(TWCC_BADVALUE);
        std::optional<Device> d = m.devices.defaultDevice();
        if (!d)
            return fail(TWCC_NODS);
        fillIdentity(*identity, *d, m.devices.idOf(*d));
        return succeed();
    }
    case MSG_USERSELECT:
        return succeed(TWRC_CANCEL); // no selection dialog here: the caller falls back to the default
    case MSG_OPENDS:
        return openSource(app, identity);
    case MSG_CLOSEDS:
        if (!app.source)
            return fail(TWCC_SEQERROR);
        app.source.reset();
        return succeed();
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 parentRequest(TW_IDENTITY &origin, TW_UINT16 msg) {
    Manager &m = manager();
    if (msg == MSG_OPENDSM) {
        // One connection per application: a second one would leave the first
        // holding its device, and every later acquisition would find it busy.
        if (auto open = m.apps.find(origin.Id); origin.Id != 0 && open != m.apps.end()) {
            open->second.conditionCode = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        if (!m.saneUp) {
            SANE_Int version = 0;
            if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
                return TWRC_FAILURE;
            m.saneUp = true;
        }
        origin.Id = m.nextId++;
        m.apps[origin.Id] = App{};
        return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
        auto it = m.apps.find(origin.Id);
        if (it == m.apps.end())
            return TWRC_FAILURE;
        m.apps.erase(it);
        // The last application out shuts SANE down, so the next connection
        // starts from the devices' defaults rather than the last settings.
        if (m.apps.empty() && m.saneUp) {
            sane_exit();
            m.saneUp = false;
        }
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

} // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY *pOrigin,
                                                                      TW_IDENTITY *pDest, TW_UINT32 DG,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG,
                                                                      TW_MEMREF pData) {
    if (pOrigin == nullptr)
        return TWRC_FAILURE;
    Manager &m = manager();
    try {
        const std::lock_guard<std::mutex> lock(m.mutex);
        // Any request may call SANE, so no sheet of any source is being read ahead meanwhile.
        for (auto &[id, app] : m.apps)
            if (app.source)
                app.source->settle();
        if (DG == DG_CONTROL && DAT == DAT_PARENT)
            return parentRequest(*pOrigin, MSG);
        auto it = m.apps.find(pOrigin->Id);
        if (it == m.apps.end())
            return TWRC_FAILURE; // source manager not open for this application
        App &app = it->second;
        if (DG == DG_CONTROL && DAT == DAT_STATUS && pDest == nullptr) {
            if (pData == nullptr)
                return TWRC_FAILURE;
            static_cast<TW_STATUS *>(pData)->ConditionCode = app.conditionCode;
            app.conditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        Reply reply;
        if (DG == DG_CONTROL && DAT == DAT_IDENTITY)
            reply = identityRequest(app, MSG, static_cast<TW_IDENTITY *>(pData));
        else if (!app.source || pDest == nullptr || pDest->Id != app.source->id())
            reply = fail(TWCC_BADDEST);
        else
            reply = app.source->request(DG, DAT, MSG, pData);
        if (reply.rc == TWRC_FAILURE)
            app.conditionCode = reply.cc;
        return reply.rc;
    } catch (...) {
        return TWRC_FAILURE;
    }
}
