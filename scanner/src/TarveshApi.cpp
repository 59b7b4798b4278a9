// The C interface: a thin shell over CTarveshCtrl that keeps C++ exceptions
// and ownership rules on this side of the boundary.
#include "Registration.h"
#include "TarveshCtrl.h"

#include <tarvesh.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

// Owns one control together with the host's dialog callback; every exported function takes a
// pointer to it and treats null as a no-op or a failure value.
struct Tarvesh {
    tarvesh::CTarveshCtrl ctrl;
    TarveshDialog dialog = nullptr;
    void *dialogContext = nullptr;
    bool releasePending = false; // released from inside ImageDone
};

namespace {

// Status codes that Tarvesh_Invoke returns for an unknown dispid, a wrong argument count, a wrong
// argument type and a null control or argument array.
constexpr int32_t kDispMemberNotFound = static_cast<int32_t>(0x80020003);
constexpr int32_t kDispBadParamCount = static_cast<int32_t>(0x8002000E);
constexpr int32_t kDispTypeMismatch = static_cast<int32_t>(0x80020005);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);

// Copies into malloc'd memory so the caller can release it with Tarvesh_FreeString; returns null
// when allocation fails.
char *duplicate(const std::string &s) {
    char *out = static_cast<char *>(std::malloc(s.size() + 1));
    if (out != nullptr)
        std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Maps a null C string to an empty one so the control never sees null.
std::string text(const char *s) {
    return s != nullptr ? s : "";
}

// A 36-character GUID gets braces added and every name is upper-cased, so "{...}" and the bare
// form match whatever their case; any other name is only upper-cased.
std::string normalisedClassName(const char *name) {
    std::string s = text(name);
    if (s.size() == 36)
        s = "{" + s + "}";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

} // namespace

extern "C" {

// Returns null instead of throwing when memory runs out.
Tarvesh *Tarvesh_Create(void) {
    return new (std::nothrow) Tarvesh();
}

// Outside an acquisition the object is deleted at once, and the control's destructor closes
// whatever connection it still holds.
void Tarvesh_Release(Tarvesh *t) {
    if (t != nullptr && t->ctrl.acquiring()) {
        // From inside ImageDone: the acquisition under way still runs on this
        // control, so it goes when Tarvesh_AcquireImage returns.
        t->releasePending = true;
        t->ctrl.stopBatch();
        return;
    }
    delete t;
}

int32_t Tarvesh_CreateWindow(Tarvesh *t, void *parentWindow) {
    return t != nullptr ? t->ctrl.OnCreate(parentWindow) : -1;
}

void Tarvesh_DestroyWindow(Tarvesh *t) {
    if (t != nullptr)
        t->ctrl.OnDestroy();
}

// The C function pointer and its context are captured in one callable for the control; a null
// handler clears it.
void Tarvesh_SetImageDoneHandler(Tarvesh *t, TarveshImageDone handler, void *context) {
    if (t == nullptr)
        return;
    if (handler == nullptr)
        t->ctrl.setImageDoneHandler(nullptr);
    else
        t->ctrl.setImageDoneHandler([handler, context](const char *szFilename, void *NativeFile) {
            handler(context, szFilename, NativeFile);
        });
}

void Tarvesh_SetDialogHandler(Tarvesh *t, TarveshDialog handler, void *context) {
    if (t == nullptr)
        return;
    t->dialog = handler;
    t->dialogContext = context;
}

// The malloc'd result must go back through Tarvesh_FreeString; "1" marks failure here as in the
// control, including for an exception.
char *Tarvesh_SelectSource(Tarvesh *t, const char *szScanner) {
    if (t == nullptr)
        return duplicate("1");
    try {
        return duplicate(t->ctrl.SelectSource(text(szScanner)));
    } catch (...) {
        return duplicate("1");
    }
}

// Exceptions are swallowed and leave 0 as the result.
int32_t Tarvesh_AcquireImage(Tarvesh *t, int32_t nStart) {
    if (t == nullptr)
        return 0;
    int32_t result = 0;
    try {
        result = t->ctrl.AcquireImage(nStart);
    } catch (...) {
    }
    // A nested call made from a handler returns while the outer acquisition still runs, so only
    // the outermost call, once acquiring() is false, deletes an object that Tarvesh_Release
    // flagged.
    if (t->releasePending && !t->ctrl.acquiring())
        delete t;
    return result;
}

int32_t Tarvesh_SetImagePath(Tarvesh *t, const char *szPath) {
    if (t != nullptr)
        t->ctrl.SetImagePath(text(szPath));
    return 1;
}

int32_t Tarvesh_SetTransfersMode(Tarvesh *t, int32_t nTransMode) {
    if (t != nullptr)
        t->ctrl.SetTransfersMode(nTransMode);
    return 0;
}

void Tarvesh_AboutBox(Tarvesh *t) {
    if (t != nullptr && t->dialog != nullptr)
        t->dialog(t->dialogContext, TARVESH_DIALOG_ABOUT, "关于 Tarvesh Control", "Tarvesh Control 1.0 版",
                  "确定");
}

void Tarvesh_ShowProperties(Tarvesh *t) {
    // The page has no editable controls, so applying it changes nothing.
    if (t != nullptr && t->dialog != nullptr)
        t->dialog(t->dialogContext, TARVESH_DIALOG_PROPERTIES, "常规",
                  "TODO: 将用于操作 Tarvesh Control 的属性的控件放置在此对话框上。", nullptr);
}

void Tarvesh_FreeString(char *s) {
    std::free(s);
}

// Each name ends in "\n", so no sources gives an empty string, while a failure to open the manager
// or an exception gives null.
char *Tarvesh_ListSources(Tarvesh *t) {
    if (t == nullptr)
        return nullptr;
    try {
        std::vector<std::string> names;
        if (!t->ctrl.listSources(names))
            return nullptr;
        std::string joined;
        for (const std::string &name : names)
            joined += name + "\n";
        return duplicate(joined);
    } catch (...) {
        return nullptr;
    }
}

// Routes a dispid with typed arguments to the matching exported function; result may be null when
// no value is wanted, and it stays empty for AboutBox.
int32_t Tarvesh_Invoke(Tarvesh *t, int32_t dispid, const TarveshVariant *args, int32_t argc,
                       TarveshVariant *result) {
    if (t == nullptr || (argc > 0 && args == nullptr))
        return kInvalidArgument;
    if (result != nullptr)
        result->type = TARVESH_VT_EMPTY;
    // With one expected argument its type must also match; for zero only the count is checked.
    const auto expect = [&](int32_t count, int32_t type) -> int32_t {
        if (argc != count)
            return kDispBadParamCount;
        if (count == 1 && args[0].type != type)
            return kDispTypeMismatch;
        return 0;
    };
    int32_t rc = 0;
    switch (dispid) {
    case TARVESH_DISPID_ABOUTBOX:
        if ((rc = expect(0, 0)) == 0)
            Tarvesh_AboutBox(t);
        return rc;
    case TARVESH_DISPID_SELECTSOURCE:
        if ((rc = expect(1, TARVESH_VT_STR)) != 0)
            return rc;
        // With a result the caller takes ownership of the malloc'd name; without one it is freed
        // here.
        if (char *name = Tarvesh_SelectSource(t, args[0].value.str); result != nullptr) {
            result->type = TARVESH_VT_STR;
            result->value.str = name;
        } else {
            Tarvesh_FreeString(name);
        }
        return 0;
    case TARVESH_DISPID_ACQUIREIMAGE:
    case TARVESH_DISPID_SETIMAGEPATH:
    case TARVESH_DISPID_SETTRANSFERSMODE: {
        // SetImagePath takes a string, the other two an I4, and all three report their int32
        // return as an I4 result.
        const int32_t type = dispid == TARVESH_DISPID_SETIMAGEPATH ? TARVESH_VT_STR : TARVESH_VT_I4;
        if ((rc = expect(1, type)) != 0)
            return rc;
        int32_t value = 0;
        if (dispid == TARVESH_DISPID_ACQUIREIMAGE)
            value = Tarvesh_AcquireImage(t, args[0].value.i4);
        else if (dispid == TARVESH_DISPID_SETIMAGEPATH)
            value = Tarvesh_SetImagePath(t, args[0].value.str);
        else
            value = Tarvesh_SetTransfersMode(t, args[0].value.i4);
        if (result != nullptr) {
            result->type = TARVESH_VT_I4;
            result->value.i4 = value;
        }
        return 0;
    }
    default:
        return kDispMemberNotFound;
    }
}

// Any exception from reading or writing the per-user registry file comes back as
// TARVESH_SELFREG_E_TYPELIB.
int32_t DllRegisterServer(void) {
    try {
        return tarvesh::registerServer(tarvesh::RegistryFile::defaultPath(), tarvesh::modulePath());
    } catch (...) {
        return TARVESH_SELFREG_E_TYPELIB;
    }
}

int32_t DllUnregisterServer(void) {
    try {
        return tarvesh::unregisterServer(tarvesh::RegistryFile::defaultPath());
    } catch (...) {
        return TARVESH_SELFREG_E_TYPELIB;
    }
}

// *out is cleared before the name is checked, so any failure leaves it null.
int32_t DllGetClassObject(const char *clsidOrProgId, Tarvesh **out) {
    if (out == nullptr)
        return TARVESH_E_POINTER;
    *out = nullptr;
    const std::string name = normalisedClassName(clsidOrProgId);
    // The ProgId side is normalised like the request; the CLSID constant is compared as written.
    if (name != tarvesh::kControlClsid && name != normalisedClassName(tarvesh::kControlProgId))
        return TARVESH_CLASS_E_CLASSNOTAVAILABLE;
    *out = Tarvesh_Create();
    return *out != nullptr ? TARVESH_S_OK : TARVESH_E_OUTOFMEMORY;
}

// Unloading is allowed only when every control created has been destroyed.
int32_t DllCanUnloadNow(void) {
    return tarvesh::CTarveshCtrl::liveObjects() == 0 ? TARVESH_S_OK : TARVESH_S_FALSE;
}

} // extern "C"
