// The C interface as a host sees it: dispatch by DISPID, creation by class
// name, dialogs, and registration in the per-user registry file.
#include "Registration.h"
#include "ScriptDsm.h"
#include "TestFiles.h"

#include <tarvesh.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// Builds a 32-bit integer argument, with the rest of the variant zeroed.
TarveshVariant i4(int32_t v) {
    TarveshVariant x{};
    x.type = TARVESH_VT_I4;
    x.value.i4 = v;
    return x;
}

// The variant only borrows s. The const_cast is needed because the field is a non-const char
// pointer, and these strings are never passed to Tarvesh_FreeString.
TarveshVariant str(const char *s) {
    TarveshVariant x{};
    x.type = TARVESH_VT_STR;
    x.value.str = const_cast<char *>(s);
    return x;
}

// One dialog as the handler received it; a null button is recorded as an empty string.
struct Dialog {
    int32_t id;
    std::string title, text, button;
};

class Api : public testing::Test {
protected:
    // Points the library at the scripted source manager and clears its script and call record, so
    // each test starts with two sources and no history.
    void SetUp() override {
        setenv("TARVESH_DSM", SCRIPT_DSM_PATH, 1);
        scriptdsm::reset();
        scriptdsm::script().sources = {"Scanner A", "Scanner B"};
    }
};

TEST_F(Api, DispatchCallsEachMethodByItsDispid) {
    Tarvesh *t = Tarvesh_Create();
    ASSERT_NE(t, nullptr);
    std::vector<Dialog> dialogs;
    Tarvesh_SetDialogHandler(
        t,
        [](void *ctx, int32_t id, const char *title, const char *text, const char *button) {
            // A std::string cannot be built from a null pointer, hence the check on button.
            static_cast<std::vector<Dialog> *>(ctx)->push_back({id, title, text, button ? button : ""});
        },
        &dialogs);
    TarveshVariant result{};

    TarveshVariant mode = i4(7);
    // Every call below goes through Tarvesh_Invoke by DISPID. A successful dispatch returns 0 and
    // puts the method's own result in result.
    ASSERT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_SETTRANSFERSMODE, &mode, 1, &result), 0);
    EXPECT_EQ(result.type, TARVESH_VT_I4);
    EXPECT_EQ(result.value.i4, 0);

    TarveshVariant path = str("/tmp/x");
    ASSERT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_SETIMAGEPATH, &path, 1, &result), 0);
    EXPECT_EQ(result.value.i4, 1);

    TarveshVariant name = str("Scanner B");
    // A string result is allocated by the library and must go back through Tarvesh_FreeString.
    ASSERT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_SELECTSOURCE, &name, 1, &result), 0);
    ASSERT_EQ(result.type, TARVESH_VT_STR);
    EXPECT_STREQ(result.value.str, "Scanner B");
    Tarvesh_FreeString(result.value.str);

    TarveshVariant start = i4(1);
    // The acquisition reaches the source: exactly one USERINTERFACE/ENABLEDS request is recorded.
    ASSERT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_ACQUIREIMAGE, &start, 1, &result), 0);
    EXPECT_EQ(result.value.i4, 0);
    EXPECT_EQ(scriptdsm::callNames("USERINTERFACE/ENABLEDS").size(), 1u);

    // AboutBox takes no arguments and raises one dialog through the installed handler, with id
    // TARVESH_DIALOG_ABOUT.
    ASSERT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_ABOUTBOX, nullptr, 0, &result), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].id, TARVESH_DIALOG_ABOUT);
    EXPECT_EQ(dialogs[0].title, "关于 Tarvesh Control");
    EXPECT_EQ(dialogs[0].text, "Tarvesh Control 1.0 版");
    EXPECT_EQ(dialogs[0].button, "确定");

    // The properties dialog goes through the same handler and is appended as the second record.
    Tarvesh_ShowProperties(t);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].title, "常规");

    // An unknown DISPID, a missing argument and an integer where a string is expected each give a
    // different nonzero code.
    EXPECT_EQ(Tarvesh_Invoke(t, 99, nullptr, 0, &result), static_cast<int32_t>(0x80020003));
    EXPECT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_SETIMAGEPATH, nullptr, 0, &result),
              static_cast<int32_t>(0x8002000E));
    EXPECT_EQ(Tarvesh_Invoke(t, TARVESH_DISPID_SETIMAGEPATH, &start, 1, &result),
              static_cast<int32_t>(0x80020005));
    Tarvesh_Release(t);
}

TEST_F(Api, NullArgumentsAreHandledAsEmptyOrFailure) {
    Tarvesh *t = Tarvesh_Create();
    // A null path is tolerated and returns 1, the same value an accepted path returns above.
    EXPECT_EQ(Tarvesh_SetImagePath(t, nullptr), 1);
    // With no control the result is "1", the text a failed selection gives, and it still has to be
    // freed.
    char *none = Tarvesh_SelectSource(nullptr, "x");
    EXPECT_STREQ(none, "1");
    Tarvesh_FreeString(none);
    EXPECT_EQ(Tarvesh_AcquireImage(nullptr, 1), 0);
    // With no dialog handler installed, the call must simply return.
    Tarvesh_AboutBox(t); // no dialog handler installed
    Tarvesh_Release(t);
    // Releasing a null control must do nothing.
    Tarvesh_Release(nullptr);
}

TEST_F(Api, MissingSourceManagerFailsQuietly) {
    testsupport::ScratchDir dir;
    // The manager path names a file never created in the scratch directory, so no manager can be
    // loaded.
    setenv("TARVESH_DSM", dir.str("no-such-dsm.so").c_str(), 1);
    Tarvesh *t = Tarvesh_Create();
    EXPECT_EQ(Tarvesh_CreateWindow(t, nullptr), 0) << "creation still succeeds";
    char *name = Tarvesh_SelectSource(t, "Scanner A");
    EXPECT_STREQ(name, "1");
    Tarvesh_FreeString(name);
    EXPECT_EQ(Tarvesh_AcquireImage(t, 1), 0);
    // With no manager there is no list, and a null pointer comes back.
    EXPECT_EQ(Tarvesh_ListSources(t), nullptr);
    Tarvesh_DestroyWindow(t);
    Tarvesh_Release(t);
}

TEST_F(Api, ClassObjectIsMadeByClsidOrProgIdAndCountsForUnloading) {
    // With no control alive the library may be unloaded. Each control made by DllGetClassObject
    // turns the answer to S_FALSE until it is released.
    EXPECT_EQ(DllCanUnloadNow(), TARVESH_S_OK);
    Tarvesh *a = nullptr;
    Tarvesh *b = nullptr;
    // The class is found both by its CLSID, written in lower case without braces, and by its
    // ProgID.
    EXPECT_EQ(DllGetClassObject("f5f75ab7-51fe-46ae-95f6-2eb550c62464", &a), TARVESH_S_OK);
    EXPECT_EQ(DllGetClassObject("TARVESH.TarveshCtrl.1", &b), TARVESH_S_OK);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), TARVESH_S_FALSE);
    // A non-null starting value shows that a refused request clears the out pointer.
    Tarvesh *c = reinterpret_cast<Tarvesh *>(1);
    // This CLSID is registered below as the property page, but it is not a class this entry point
    // makes.
    EXPECT_EQ(DllGetClassObject("{BFA30991-A38F-45B3-ACB2-826C9B321B1B}", &c),
              TARVESH_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(DllGetClassObject("TARVESH.TarveshCtrl.1", nullptr), TARVESH_E_POINTER);
    Tarvesh_Release(a);
    Tarvesh_Release(b);
    EXPECT_EQ(DllCanUnloadNow(), TARVESH_S_OK);
}

// A control with its window and a source, and a batch of `pages` waiting.
Tarvesh *controlWithBatch(size_t pages, const std::string &path) {
    Tarvesh *t = Tarvesh_Create();
    Tarvesh_CreateWindow(t, nullptr);
    Tarvesh_SetImagePath(t, path.c_str());
    Tarvesh_FreeString(Tarvesh_SelectSource(t, "Scanner A"));
    for (size_t i = 0; i < pages; ++i) {
        scriptdsm::Transfer page;
        // 4 x 2 pixels at 24 bits: 12 bytes per row, already a multiple of 4, so 24 bytes of
        // pixels.
        page.dib = testsupport::makeDib(4, 2, 24, 0, std::vector<uint8_t>(24, 0x80));
        // Counts down so the last page reports nothing pending; for 3 pages the counts are 2, 1,
        // 0.
        page.pendingAfter = static_cast<uint16_t>(pages - 1 - i);
        scriptdsm::script().transfers.push_back(page);
    }
    // Clears the setup requests, so the record starts with the acquisition.
    scriptdsm::clearCalls();
    return t;
}

TEST_F(Api, HandlerMayReleaseOrCloseTheControlDuringImageDone) {
    // The handler is a captureless lambda, so everything it needs travels in this struct as its
    // context pointer.
    struct Host {
        Tarvesh *control = nullptr;
        void (*letGo)(Tarvesh *) = nullptr;
        int images = 0;
    };
    const std::vector<std::pair<const char *, void (*)(Tarvesh *)>> cases = {
        {"release", Tarvesh_Release},
        {"destroy the window", Tarvesh_DestroyWindow},
    };
    for (const auto &[label, letGo] : cases) {
        SCOPED_TRACE(label);
        testsupport::ScratchDir dir;
        Host host{controlWithBatch(3, dir.str("r")), letGo};
        Tarvesh_SetImageDoneHandler(
            host.control,
            [](void *context, const char *, void *) {
                auto *h = static_cast<Host *>(context);
                // Lets go on the first image only; any later event would push images past 1.
                if (++h->images == 1)
                    h->letGo(h->control);
            },
            &host);
        EXPECT_EQ(Tarvesh_AcquireImage(host.control, 1), 0);
        EXPECT_EQ(host.images, 1) << "no event reaches a host that has let go";
        EXPECT_EQ(scriptdsm::callNames("IMAGENATIVEXFER").size(), 1u) << "the batch stops";
        const std::vector<std::string> calls = scriptdsm::callNames();
        ASSERT_GE(calls.size(), 2u);
        // Letting go mid-batch still closes the source and then the manager, in that order, and
        // leaves no scripted handle alive.
        EXPECT_THAT(std::vector<std::string>(calls.end() - 2, calls.end()),
                    testing::ElementsAre("IDENTITY/CLOSEDS", "PARENT/CLOSEDSM"));
        EXPECT_EQ(scriptdsm::liveHandles(), 0u);
        // After the window is destroyed, the later release must send nothing, as the connection is
        // already closed.
        if (letGo != Tarvesh_Release) {
            scriptdsm::clearCalls();
            Tarvesh_Release(host.control);
            EXPECT_TRUE(scriptdsm::calls().empty());
        }
        EXPECT_EQ(DllCanUnloadNow(), TARVESH_S_OK);
        // SetUp runs once per test, so the script is reset here for the next case.
        scriptdsm::reset();
        scriptdsm::script().sources = {"Scanner A", "Scanner B"};
    }
}

TEST_F(Api, CallsThatWouldDisturbTheBatchAreRefusedInsideImageDone) {
    testsupport::ScratchDir dir;
    struct Host {
        Tarvesh *control = nullptr;
        std::string otherPath;
        std::vector<std::string> names;
        int32_t nestedAcquire = -1;
        std::string nestedSelect;
        size_t requestsFromHandler = 0;
    } host{controlWithBatch(3, dir.str("r")), dir.str("other")};
    Tarvesh_SetImageDoneHandler(
        host.control,
        [](void *context, const char *szFilename, void *) {
            auto *h = static_cast<Host *>(context);
            h->names.push_back(szFilename);
            // Only the first image makes nested calls; later ones just record their names.
            if (h->names.size() != 1)
                return;
            // Counting requests before and after measures what the nested calls sent to the
            // source.
            const size_t before = scriptdsm::calls().size();
            // Refused calls still return ordinary values: 0 for the acquisition and "1" for the
            // selection, as on failure.
            h->nestedAcquire = Tarvesh_AcquireImage(h->control, 50);
            char *selected = Tarvesh_SelectSource(h->control, "Scanner B");
            h->nestedSelect = selected;
            Tarvesh_FreeString(selected);
            Tarvesh_SetImagePath(h->control, h->otherPath.c_str());
            h->requestsFromHandler = scriptdsm::calls().size() - before;
        },
        &host);
    EXPECT_EQ(Tarvesh_AcquireImage(host.control, 1), 0);
    EXPECT_EQ(host.nestedAcquire, 0);
    EXPECT_EQ(host.nestedSelect, "1");
    EXPECT_EQ(host.requestsFromHandler, 0u) << "nothing reaches the source from inside the batch";
    EXPECT_THAT(host.names, testing::ElementsAre(dir.str("r1.jpg"), dir.str("r2.jpg"), dir.str("r3.jpg")))
        << "the batch goes on under the path it started with";

    host.names.clear();
    scriptdsm::Transfer page;
    page.dib = testsupport::makeDib(4, 2, 24, 0, std::vector<uint8_t>(24, 0x80));
    // A one-page batch shows that the path set inside the handler was kept for the next
    // acquisition.
    scriptdsm::script().transfers = {page};
    Tarvesh_AcquireImage(host.control, 1);
    EXPECT_THAT(host.names, testing::ElementsAre(dir.str("other1.jpg")))
        << "the new path serves the next batch";
    Tarvesh_Release(host.control);
}

TEST(Registration, WritesAndRemovesTheIdentityLeavingOtherKeys) {
    testsupport::ScratchDir dir;
    // The registry is the file named by TARVESH_REGISTRY, prefilled with one unrelated key that
    // must survive both registration and removal.
    const std::string path = dir.str("reg/registry.ini");
    std::filesystem::create_directories(dir.path() / "reg");
    {
        std::ofstream other(path);
        other << "[HKEY_CURRENT_USER\\Software\\Classes\\Other.Thing]\n@=keep me\n";
    }
    setenv("TARVESH_REGISTRY", path.c_str(), 1);
    ASSERT_EQ(DllRegisterServer(), TARVESH_S_OK);

    tarvesh::RegistryFile file(path);
    ASSERT_TRUE(file.load());
    auto &keys = file.keys();
    const std::string classes = "HKEY_CURRENT_USER\\Software\\Classes\\";
    const std::string ctrl = classes + "CLSID\\{F5F75AB7-51FE-46AE-95F6-2EB550C62464}";
    EXPECT_EQ(keys[ctrl]["@"], "Tarvesh Control");
    EXPECT_EQ(keys[ctrl + "\\InprocServer32"]["ThreadingModel"], "Apartment");
    // The server path depends on where the library is loaded from, so only its presence is
    // checked.
    EXPECT_FALSE(keys[ctrl + "\\InprocServer32"]["@"].empty());
    EXPECT_EQ(keys[ctrl + "\\ProgID"]["@"], "TARVESH.TarveshCtrl.1");
    EXPECT_EQ(keys[ctrl + "\\MiscStatus\\1"]["@"], "131473");
    EXPECT_EQ(keys[ctrl + "\\TypeLib"]["@"], "{169040C1-73D7-44B6-8B6E-31B099CD2918}");
    EXPECT_EQ(keys[ctrl + "\\Version"]["@"], "1.0");
    EXPECT_EQ(keys[classes + "TARVESH.TarveshCtrl.1\\CLSID"]["@"], "{F5F75AB7-51FE-46AE-95F6-2EB550C62464}");
    EXPECT_EQ(keys[classes + "CLSID\\{BFA30991-A38F-45B3-ACB2-826C9B321B1B}"]["@"], "Tarvesh Property Page");
    const std::string lib = classes + "TypeLib\\{169040C1-73D7-44B6-8B6E-31B099CD2918}\\1.0";
    EXPECT_EQ(keys[lib]["@"], "Tarvesh ActiveX 控件模块");
    // The type library entries are checked only by prefix or substring.
    EXPECT_THAT(keys[lib + "\\_DTarvesh"]["-552"], testing::StartsWith("AboutBox"));
    EXPECT_THAT(keys[lib + "\\_DTarvesh"]["2"], testing::HasSubstr("方法AcquireImage"));
    EXPECT_THAT(keys[lib + "\\_DTarveshEvents"]["1"], testing::StartsWith("ImageDone"));
    EXPECT_EQ(keys[classes + "Interface\\{8D483D49-12DA-4B8F-A1EC-1BB53B6B2F68}"]["@"], "_DTarvesh");
    EXPECT_EQ(keys[classes + "Interface\\{DAEE08EE-0F47-46AC-B5D3-A837E3945131}"]["@"], "_DTarveshEvents");

    ASSERT_EQ(DllUnregisterServer(), TARVESH_S_OK);
    ASSERT_TRUE(file.load());
    // After the reload only the prefilled key remains.
    ASSERT_EQ(file.keys().size(), 1u) << "only the unrelated key is left";
    EXPECT_EQ(file.keys().begin()->second["@"], "keep me");
    EXPECT_EQ(DllUnregisterServer(), TARVESH_S_OK) << "unregistering twice is harmless";

    // A registry that cannot be written reports the type library step.
    const std::string blocked = dir.str("plain-file");
    // A plain file stands where the registry's directory should be, so the write cannot succeed.
    std::ofstream(blocked) << "x";
    setenv("TARVESH_REGISTRY", (blocked + "/registry.ini").c_str(), 1);
    EXPECT_EQ(DllRegisterServer(), TARVESH_SELFREG_E_TYPELIB);
    // Later tests must not write into this scratch registry.
    unsetenv("TARVESH_REGISTRY");
}

} // namespace
