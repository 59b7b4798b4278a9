// The control's state machine against the scripted source manager: the exact
// requests of selection, configuration and each transfer loop, and the events
// the host receives.
#include "TarveshCtrl.h"
#include "ScriptDsm.h"
#include "TestFiles.h"

#include <tarvesh/global_memory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

using namespace tarvesh;
using namespace tarvesh::twain;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The fixed request sequence that opens each acquisition: close and reopen the source, nine
// capability settings (0x0103 among them twice), then enable it.
const std::vector<std::string> kConfiguration = {
    "IDENTITY/CLOSEDS",
    "IDENTITY/OPENDS",
    "CAPABILITY/SET 0x0101 c5 t4 v2 n6",
    "CAPABILITY/SET 0x1118 c5 t7 v300 n6",
    "CAPABILITY/SET 0x1119 c5 t7 v300 n6",
    "CAPABILITY/SET 0x1013 c5 t6 v0 n6",
    "CAPABILITY/SET 0x9201 c5 t6 v1 n6",
    "CAPABILITY/SET 0x0103 c5 t4 v0 n6",
    "CAPABILITY/SET 0x1122 c5 t4 v0 n6",
    "CAPABILITY/SET 0x9200 c5 t6 v1 n6",
    "CAPABILITY/SET 0x0103 c5 t4 v0 n6",
    "USERINTERFACE/ENABLEDS",
};
// After the transfers the source is closed and opened again, so it stays open for the next
// acquisition.
const std::vector<std::string> kReopen = {"IDENTITY/CLOSEDS", "IDENTITY/OPENDS"};

// Joins the request lists in the order given.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Repeats one request pattern, for example one pattern per page of a batch.
std::vector<std::string> repeat(const std::vector<std::string> &part, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A 4 x 2 picture at 24 bits: the smallest block worth saving.
std::vector<uint8_t> smallDib() {
    // Two rows of 4 pixels at 3 bytes: 12 bytes each with no padding, 24 bytes in all.
    return testsupport::makeDib(4, 2, 24, 0, std::vector<uint8_t>(24, 0x80));
}

// By default a page transfers and ends successfully; pendingAfter is the count the source reports
// once the page ends.
scriptdsm::Transfer page(TW_UINT16 pendingAfter, TW_UINT16 getResult = TWRC_XFERDONE,
                         TW_UINT16 endResult = TWRC_SUCCESS) {
    scriptdsm::Transfer t;
    t.getResult = getResult;
    t.dib = smallDib();
    t.pendingAfter = pendingAfter;
    t.endResult = endResult;
    return t;
}

// What the image-done handler saw: an empty name for null, and the width for a native block.
struct Event {
    std::string name;
    bool native = false;
    int32_t width = 0;
};

class Control : public testing::Test {
protected:
    void SetUp() override {
        setenv("TARVESH_DSM", SCRIPT_DSM_PATH, 1);
        scriptdsm::reset();
        scriptdsm::script().sources = {"Scanner A", "Scanner B", "Scanner C"};
    }

    // A control with its window, the named source selected, and the record cleared.
    std::unique_ptr<CTarveshCtrl> openControl(const std::string &source = "Scanner A") {
        auto ctrl = std::make_unique<CTarveshCtrl>();
        // The width is read from bytes 4 to 7 of the native block, where the info header keeps it.
        ctrl->setImageDoneHandler([this](const char *name, void *native) {
            Event e;
            e.name = name != nullptr ? name : "";
            e.native = native != nullptr;
            if (native != nullptr)
                std::memcpy(&e.width, static_cast<uint8_t *>(native) + 4, 4);
            events.push_back(e);
        });
        EXPECT_EQ(ctrl->OnCreate(nullptr), 0);
        EXPECT_EQ(ctrl->SelectSource(source), source);
        // Setup requests are cleared, so each test's record begins with its own calls.
        scriptdsm::clearCalls();
        return ctrl;
    }

    // A control on a fresh scripted source manager, in `mode`, writing under `prefix`.
    std::unique_ptr<CTarveshCtrl> freshControl(int32_t mode, const std::string &prefix) {
        // Resetting here lets one test build a fresh control on each round of a loop.
        scriptdsm::reset();
        scriptdsm::script().sources = {"Scanner A"};
        auto ctrl = openControl();
        ctrl->SetTransfersMode(mode);
        ctrl->SetImagePath(dir.str(prefix));
        return ctrl;
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> out;
        for (const Event &e : events)
            out.push_back(e.name);
        return out;
    }

    testsupport::ScratchDir dir;
    std::vector<Event> events;
};

TEST_F(Control, WindowLifecycleOpensAndClosesTheConnection) {
    CTarveshCtrl ctrl;
    EXPECT_EQ(ctrl.OnCreate(nullptr), 0);
    // A second OnCreate returns -1 while the first window exists, and sends no further request.
    EXPECT_EQ(ctrl.OnCreate(nullptr), -1) << "a second window cannot be created";
    EXPECT_THAT(scriptdsm::callNames(), ElementsAre("PARENT/OPENDSM", "IDENTITY/GETDEFAULT"));
    // In the TWAIN state model, 3 is the manager open with no source open.
    EXPECT_EQ(scriptdsm::state(), 3) << "the default source is identified, not opened";
    EXPECT_STREQ(ctrl.sourceIdentity().ProductName, "Scanner A");

    // The application identity the control presents to the manager, checked field by field.
    const TW_IDENTITY &app = scriptdsm::application();
    EXPECT_STREQ(app.ProductName, "Belmarc Image Manager");
    EXPECT_STREQ(app.Manufacturer, "Belmarc");
    EXPECT_STREQ(app.ProductFamily, "Image Manager");
    EXPECT_STREQ(app.Version.Info, "Belmarc Image Manager");
    // Unary plus makes the small integer fields print as numbers in failure messages.
    EXPECT_EQ(+app.Version.MajorNum, 1);
    EXPECT_EQ(+app.Version.MinorNum, 1);
    EXPECT_EQ(+app.Version.Language, 39);
    EXPECT_EQ(+app.Version.Country, 86);
    EXPECT_EQ(+app.ProtocolMajor, 1);
    EXPECT_EQ(+app.ProtocolMinor, 9);
    EXPECT_EQ(+app.SupportedGroups, DG_CONTROL | DG_IMAGE);

    scriptdsm::clearCalls();
    ctrl.OnDestroy();
    EXPECT_THAT(scriptdsm::callNames(), ElementsAre("IDENTITY/CLOSEDS", "PARENT/CLOSEDSM"));
    // Closing the source and the manager returns the scripted state to 2.
    EXPECT_EQ(scriptdsm::state(), 2);
}

TEST_F(Control, WindowWithoutDefaultSourceClosesTheManagerAndLaterSendsNothing) {
    // With no default source the manager is closed right after the lookup, and the identity's Id
    // stays 0.
    scriptdsm::script().defaultSource.reset();
    CTarveshCtrl ctrl;
    ctrl.OnCreate(nullptr);
    EXPECT_THAT(scriptdsm::callNames(),
                ElementsAre("PARENT/OPENDSM", "IDENTITY/GETDEFAULT", "PARENT/CLOSEDSM"));
    EXPECT_EQ(+ctrl.sourceIdentity().Id, 0u);
    scriptdsm::clearCalls();
    ctrl.OnDestroy();
    // Nothing is open, so destroying the window sends nothing.
    EXPECT_TRUE(scriptdsm::calls().empty());
}

// One selection scenario: the installed sources; the user's pick in the dialog, empty for a
// cancel; the requested name, empty to ask the user; the requests expected; and the returned name.
struct SelectCase {
    const char *label;
    std::vector<std::string> sources;
    std::optional<size_t> userSelects;
    std::string requested;
    std::vector<std::string> expectedCalls;
    std::string expectedResult;
};

class SelectSource : public Control, public testing::WithParamInterface<SelectCase> {};

TEST_P(SelectSource, FollowsTheSelectionRules) {
    const SelectCase &c = GetParam();
    // FirstMatchByName stops at the first of two "Scanner B" entries after one GETNEXT. In
    // NameComparedExactly "scanner b" differs in case, so all three sources are enumerated, the
    // last GETNEXT finds the end, and the last one enumerated, "Scanner C", is opened. A cancelled
    // dialog falls back to GETDEFAULT.
    scriptdsm::script().sources = c.sources;
    scriptdsm::script().userSelects = c.userSelects;
    CTarveshCtrl ctrl;
    ctrl.OnCreate(nullptr);
    scriptdsm::clearCalls();
    EXPECT_EQ(ctrl.SelectSource(c.requested), c.expectedResult);
    EXPECT_THAT(scriptdsm::callNames(), ElementsAreArray(c.expectedCalls));
    // "1" marks a failed selection; any other result must leave an identity with a nonzero Id.
    EXPECT_EQ(+ctrl.sourceIdentity().Id != 0, c.expectedResult != "1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectSource,
    testing::Values(
        SelectCase{"FirstMatchByName",
                   {"Scanner A", "Scanner B", "Scanner B"},
                   {},
                   "Scanner B",
                   {"IDENTITY/CLOSEDS", "IDENTITY/GETFIRST", "IDENTITY/GETNEXT", "IDENTITY/OPENDS"},
                   "Scanner B"},
        SelectCase{"NameComparedExactly",
                   {"Scanner A", "scanner b", "Scanner C"},
                   {},
                   "Scanner B",
                   {"IDENTITY/CLOSEDS", "IDENTITY/GETFIRST", "IDENTITY/GETNEXT", "IDENTITY/GETNEXT",
                    "IDENTITY/GETNEXT", "IDENTITY/OPENDS"},
                   "Scanner C"},
        SelectCase{"UserCancelsAndTheDefaultOpens",
                   {"Scanner A", "Scanner B"},
                   {},
                   "",
                   {"IDENTITY/CLOSEDS", "IDENTITY/USERSELECT", "IDENTITY/GETDEFAULT", "IDENTITY/OPENDS"},
                   "Scanner A"},
        SelectCase{"UserPicksASource",
                   {"Scanner A", "Scanner B"},
                   1,
                   "",
                   {"IDENTITY/CLOSEDS", "IDENTITY/USERSELECT", "IDENTITY/OPENDS"},
                   "Scanner B"},
        // Nothing is installed: the window found no default, so selection opens the manager again.
        SelectCase{"NoSourceInstalled",
                   {},
                   {},
                   "Scanner A",
                   {"PARENT/OPENDSM", "IDENTITY/CLOSEDS", "IDENTITY/GETFIRST", "IDENTITY/GETNEXT",
                    "IDENTITY/OPENDS", "PARENT/CLOSEDSM"},
                   "1"}),
    [](const testing::TestParamInfo<SelectCase> &p) { return p.param.label; });

TEST_F(Control, SelectionBeforeTheWindowOpensTheManagerWithoutParent) {
    CTarveshCtrl ctrl;
    EXPECT_EQ(ctrl.SelectSource("Scanner B"), "Scanner B");
    // Without a window the manager is opened on demand with no parent, and the selected source
    // ends open in state 4.
    EXPECT_EQ(scriptdsm::callNames().front(), "PARENT/OPENDSM");
    EXPECT_EQ(scriptdsm::state(), 4);

    scriptdsm::reset();
    // A failing PARENT/OPENDSM ends the selection with "1" after a single IDENTITY/CLOSEDS.
    scriptdsm::script().results["PARENT/OPENDSM"] = {TWRC_FAILURE};
    CTarveshCtrl failing;
    EXPECT_EQ(failing.SelectSource("Scanner B"), "1");
    EXPECT_THAT(scriptdsm::callNames(), ElementsAre("PARENT/OPENDSM", "IDENTITY/CLOSEDS"));
}

TEST_F(Control, SelectionBeforeTheWindowKeepsItsConnectionWhenTheWindowComes) {
    CTarveshCtrl ctrl;
    ctrl.setImageDoneHandler([this](const char *name, void *) { events.push_back({name, false, 0}); });
    ctrl.SetImagePath(dir.str("early"));
    EXPECT_EQ(ctrl.SelectSource("Scanner B"), "Scanner B");
    scriptdsm::clearCalls();
    EXPECT_EQ(ctrl.OnCreate(nullptr), 0);
    EXPECT_THAT(scriptdsm::callNames(), ElementsAre("PARENT/OPENDSM")) << "refused: one connection is open";
    EXPECT_EQ(scriptdsm::state(), 4) << "the source stays open";
    EXPECT_STREQ(ctrl.sourceIdentity().ProductName, "Scanner B");

    // The batch uses the path set before the window existed, numbered from 1.
    scriptdsm::script().transfers = {page(0)};
    ctrl.AcquireImage(1);
    EXPECT_THAT(eventNames(), ElementsAre(dir.str("early1.jpg")));
    scriptdsm::clearCalls();
    ctrl.OnDestroy();
    EXPECT_THAT(scriptdsm::callNames(), ElementsAre("IDENTITY/CLOSEDS", "PARENT/CLOSEDSM"));
}

TEST_F(Control, JpegModeBatchOfThreeSavesEachImageUnderItsOwnNumber) {
    auto ctrl = openControl();
    // The prefix ends in a dot, so the names read scan.5.jpg onwards.
    ctrl->SetImagePath(dir.str("scan."));
    scriptdsm::script().transfers = {page(2), page(1), page(0)};

    // Start number 5 numbers the three pages 5, 6 and 7; pendingAfter 2, 1, 0 ends the loop after
    // the third.
    EXPECT_EQ(ctrl->AcquireImage(5), 0);

    const std::vector<std::string> transfer = {"IMAGENATIVEXFER/GET", "PENDINGXFERS/ENDXFER"};
    // In JPEG mode each page is one native get and one end, and the source is disabled before it
    // is reopened.
    EXPECT_THAT(scriptdsm::callNames(),
                ElementsAreArray(
                    concat({kConfiguration, repeat(transfer, 3), {"USERINTERFACE/DISABLEDS"}, kReopen})));
    EXPECT_THAT(eventNames(),
                ElementsAre(dir.str("scan.5.jpg"), dir.str("scan.6.jpg"), dir.str("scan.7.jpg")));
    for (const std::string &name : eventNames()) {
        const testsupport::Decoded image = testsupport::decodeJpeg(name);
        EXPECT_EQ(image.width, 4) << name;
        EXPECT_EQ(image.height, 2) << name;
    }
    EXPECT_EQ(scriptdsm::state(), 4) << "the source is left open for the next acquisition";
    EXPECT_EQ(scriptdsm::liveHandles(), 0u) << "every image handle and container is freed";
    EXPECT_EQ(scriptdsm::peakHandlesDuringCapability(), 1u)
        << "each container is freed before the next request";
}

// One transfer mechanism: its request pattern for a single image, with "#" standing for prefix
// plus image number, and which kind of event it raises.
struct MechanismCase {
    const char *label;
    TW_UINT16 mechanism;
    std::vector<std::string> oneTransfer;
    bool nativeEvents;
    bool fileEvents;
};

class TransferByMechanism : public Control, public testing::WithParamInterface<MechanismCase> {};

TEST_P(TransferByMechanism, RunsTheLoopOfTheSourcesMechanism) {
    const MechanismCase &c = GetParam();
    auto ctrl = openControl();
    ctrl->SetTransfersMode(1);
    ctrl->SetImagePath(dir.str("p"));
    scriptdsm::script().currentXferMech = c.mechanism;
    scriptdsm::script().transfers = {page(2), page(1), page(0)};
    for (auto &t : scriptdsm::script().transfers)
        t.memoryBlocks = 2;

    EXPECT_EQ(ctrl->AcquireImage(3), 0);

    std::vector<std::string> transfers;
    for (int k = 0; k < 3; ++k)
        for (std::string call : c.oneTransfer) {
            // "#" becomes the prefix plus the image number: 3, 4 and 5 from start number 3.
            const size_t at = call.find("#");
            if (at != std::string::npos)
                call.replace(at, 1, dir.str("p") + std::to_string(3 + k));
            transfers.push_back(call);
        }
    // Mode 1 reads the mechanism with GETCURRENT after configuration. Only the memory mechanism
    // then asks for its setup, once, before the images.
    const std::vector<std::string> memorySetup = c.mechanism == TWSX_MEMORY
                                                     ? std::vector<std::string>{"SETUPMEMXFER/GET"}
                                                     : std::vector<std::string>{};
    // No MSG_DISABLEDS in mode 1: the closing MSG_CLOSEDS reaches an enabled source.
    EXPECT_THAT(
        scriptdsm::callNames(),
        ElementsAreArray(concat(
            {kConfiguration, {"CAPABILITY/GETCURRENT 0x0103 c65535"}, memorySetup, transfers, kReopen})));
    if (c.nativeEvents) {
        ASSERT_EQ(events.size(), 3u);
        for (const Event &e : events) {
            EXPECT_TRUE(e.native);
            EXPECT_EQ(e.name, "");
            EXPECT_EQ(e.width, 4) << "the handler sees the block itself";
        }
    } else if (c.fileEvents) {
        EXPECT_THAT(eventNames(), ElementsAre(dir.str("p3.jpg"), dir.str("p4.jpg"), dir.str("p5.jpg")));
    } else {
        EXPECT_TRUE(events.empty()) << "memory transfers raise no event";
    }
    EXPECT_EQ(scriptdsm::liveHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, TransferByMechanism,
    testing::Values(
        MechanismCase{"Native", TWSX_NATIVE, {"IMAGENATIVEXFER/GET", "PENDINGXFERS/ENDXFER"}, true, false},
        MechanismCase{"File",
                      TWSX_FILE,
                      {"SETUPFILEXFER/SET #.jpg f4", "IMAGEFILEXFER/GET", "PENDINGXFERS/ENDXFER"},
                      false,
                      true},
        MechanismCase{"Memory",
                      TWSX_MEMORY,
                      {"IMAGEINFO/GET", "IMAGEMEMXFER/GET len1024 flags9", "IMAGEMEMXFER/GET len1024 flags9",
                       "PENDINGXFERS/ENDXFER"},
                      false,
                      false}),
    [](const testing::TestParamInfo<MechanismCase> &p) { return p.param.label; });

// In JPEG mode a failed end after the first image stops the batch at one image; in mode 1 the same
// script delivers all three.
TEST_F(Control, FailedEndOfTransferStopsOnlyTheJpegLoop) {
    {
        auto ctrl = openControl();
        scriptdsm::script().transfers = {page(2, TWRC_XFERDONE, TWRC_FAILURE), page(1), page(0)};
        ctrl->SetImagePath(dir.str("j"));
        ctrl->AcquireImage(1);
        EXPECT_THAT(eventNames(), ElementsAre(dir.str("j1.jpg")));
        EXPECT_EQ(scriptdsm::callNames("IMAGENATIVEXFER").size(), 1u);
    }
    events.clear();
    // Reset between the halves, so the second control meets a fresh script.
    scriptdsm::reset();
    scriptdsm::script().sources = {"Scanner A"};
    {
        auto ctrl = openControl();
        ctrl->SetTransfersMode(1);
        scriptdsm::script().transfers = {page(2, TWRC_XFERDONE, TWRC_FAILURE), page(1), page(0)};
        ctrl->AcquireImage(1);
        EXPECT_EQ(events.size(), 3u) << "a failed MSG_ENDXFER is a reason to go on in mode 1";
    }
}

TEST_F(Control, MemoryHookThatRefusesABlockCancelsTheImage) {
    struct Refusing : CTarveshCtrl {
        int blocks = 0;
        // Accepts the first block and refuses the second, since ++blocks < 2 holds only when
        // blocks becomes 1.
        bool OnMemoryBlock(const TW_IMAGEMEMXFER &) override { return ++blocks < 2; }
    };
    Refusing ctrl;
    ctrl.OnCreate(nullptr);
    ctrl.SelectSource("Scanner A");
    ctrl.SetTransfersMode(1);
    scriptdsm::script().currentXferMech = TWSX_MEMORY;
    scriptdsm::script().transfers = {page(1), page(0)};
    scriptdsm::script().transfers[0].memoryBlocks = 3;
    scriptdsm::clearCalls();
    EXPECT_EQ(ctrl.MemoryTransferLoop(), 0);
    // The refusal stops the image at its second block: no PENDINGXFERS/ENDXFER follows and the
    // second page is never asked for, yet the loop returns 0.
    EXPECT_THAT(scriptdsm::callNames(),
                ElementsAre("SETUPMEMXFER/GET", "IMAGEINFO/GET", "IMAGEMEMXFER/GET len1024 flags9",
                            "IMAGEMEMXFER/GET len1024 flags9"));
}

TEST_F(Control, FailedMechanismQuerySelectsTheNativeLoop) {
    auto ctrl = openControl();
    ctrl->SetTransfersMode(1);
    // With no current mechanism scripted the GETCURRENT query fails, and the native loop is taken.
    scriptdsm::script().currentXferMech.reset();
    scriptdsm::script().transfers = {page(0)};
    ctrl->AcquireImage(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].native);
}

TEST_F(Control, FailedSavesStillAnnounceTheirNamesAndTheBatchGoesOn) {
    auto ctrl = openControl();
    // The folder is never created, so every save fails.
    ctrl->SetImagePath(dir.str("no-such-folder/s"));
    scriptdsm::Transfer shortBlock = page(1);
    shortBlock.dib.resize(50); // a header that promises rows the block does not hold
    scriptdsm::script().transfers = {shortBlock, page(0)};
    ctrl->AcquireImage(1);
    // Each name is announced though nothing was written, and the second page still runs.
    EXPECT_THAT(eventNames(),
                ElementsAre(dir.str("no-such-folder/s1.jpg"), dir.str("no-such-folder/s2.jpg")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
    EXPECT_EQ(scriptdsm::liveHandles(), 0u);
}

TEST_F(Control, ContainerTooSmallForItsValueReadsAsNative) {
    auto ctrl = openControl();
    ctrl->SetTransfersMode(1);
    scriptdsm::script().currentXferMech = TWSX_FILE;
    scriptdsm::script().currentContainerSize = 4; // the Item would lie past the block
    scriptdsm::script().transfers = {page(0)};
    ctrl->AcquireImage(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].native);
    EXPECT_EQ(scriptdsm::liveHandles(), 0u) << "the short container is still freed";
}

TEST_F(Control, CancelledNativeTransferIsFreedAndNotCounted) {
    auto ctrl = openControl();
    ctrl->SetImagePath(dir.str("c"));
    // The cancelled second page takes no number, so the third page is numbered 11.
    scriptdsm::script().transfers = {page(2), page(1, TWRC_CANCEL), page(0)};
    ctrl->AcquireImage(10);
    EXPECT_THAT(eventNames(), ElementsAre(dir.str("c10.jpg"), dir.str("c11.jpg")));
    // All three pages are still requested after the cancel.
    EXPECT_EQ(scriptdsm::callNames("IMAGENATIVEXFER").size(), 3u);
    EXPECT_EQ(scriptdsm::liveHandles(), 0u) << "the cancelled image's handle is freed";
}

// In mode 1 a cancel ends the loop after the one image already delivered.
TEST_F(Control, CancelledTransferInTheNativeLoopIsFreedAndEndsIt) {
    auto ctrl = openControl();
    ctrl->SetTransfersMode(1);
    scriptdsm::script().transfers = {page(2), page(1, TWRC_CANCEL), page(0)};
    ctrl->AcquireImage(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].native);
    EXPECT_EQ(scriptdsm::liveHandles(), 0u) << "the cancelled image's handle is freed";
}

TEST_F(Control, HandleLeftByAFailedTransferStaysTheSources) {
    for (const int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        auto ctrl = freshControl(mode, "f");
        scriptdsm::Transfer failed = page(0, TWRC_FAILURE);
        // The failed transfer leaves a handle the source still owns: the one live handle is that
        // one, so the control must not free it.
        failed.leavesOwnHandle = true;
        scriptdsm::script().transfers = {failed};
        ctrl->AcquireImage(1);
        EXPECT_TRUE(events.empty());
        ASSERT_EQ(scriptdsm::ownHandles(), 1u);
        EXPECT_EQ(scriptdsm::liveHandles(), 1u) << "only a cancelled transfer hands its handle over";
    }
}

TEST_F(Control, HandlerThatThrowsLeavesNoImageBehind) {
    for (const int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        auto ctrl = freshControl(mode, "t");
        // The exception escapes AcquireImage, and the block in hand must still be freed.
        ctrl->setImageDoneHandler([](const char *, void *) { throw std::runtime_error("host failed"); });
        scriptdsm::script().transfers = {page(1), page(0)};
        EXPECT_THROW(ctrl->AcquireImage(1), std::runtime_error);
        EXPECT_EQ(scriptdsm::liveHandles(), 0u) << "the image block is freed on the way out";

        int images = 0;
        ctrl->setImageDoneHandler([&images](const char *, void *) { ++images; });
        scriptdsm::script().transfers = {page(0)};
        // After the exception the control is not left stuck in the batch.
        ctrl->AcquireImage(1);
        EXPECT_EQ(images, 1) << "the next acquisition runs as usual";
    }
}

TEST_F(Control, FailedEnableSkipsTransfersButReopensTheSource) {
    auto ctrl = openControl();
    scriptdsm::script().transfers = {page(0)};
    // Only the enable fails; the reopen afterwards still runs.
    scriptdsm::script().results["USERINTERFACE/ENABLEDS"] = {TWRC_FAILURE};
    EXPECT_EQ(ctrl->AcquireImage(1), 0);
    EXPECT_THAT(scriptdsm::callNames(), ElementsAreArray(concat({kConfiguration, kReopen})));
    EXPECT_TRUE(events.empty());
}

TEST_F(Control, SourceThatCannotBeReopenedDropsTheConnection) {
    auto ctrl = openControl();
    // Every OPENDS fails, so the reopen after the batch fails, the manager is closed with it and
    // the identity's Id drops to 0.
    scriptdsm::script().results["IDENTITY/OPENDS"] = {TWRC_FAILURE};
    EXPECT_EQ(ctrl->AcquireImage(1), 0);
    EXPECT_EQ(+ctrl->sourceIdentity().Id, 0u);
    const auto names = scriptdsm::callNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 3),
                ElementsAre("IDENTITY/CLOSEDS", "IDENTITY/OPENDS", "PARENT/CLOSEDSM"));
    EXPECT_TRUE(events.empty());
    // The next selection opens a new connection.
    scriptdsm::clearCalls();
    EXPECT_EQ(ctrl->SelectSource("Scanner B"), "Scanner B");
    EXPECT_EQ(scriptdsm::callNames().front(), "PARENT/OPENDSM");
}

TEST_F(Control, SourceWithItsOwnInterfaceDrivesTheEventLoop) {
    auto ctrl = openControl();
    ctrl->SetImagePath(dir.str("ui"));
    // The source shows its own interface, so events come through PROCESSEVENT: MSG_XFERREADY runs
    // the native transfers and MSG_CLOSEDSREQ leads to the disable.
    scriptdsm::script().sourceShowsUi = true;
    scriptdsm::script().uiEvents = {MSG_XFERREADY, MSG_CLOSEDSREQ};
    scriptdsm::script().transfers = {page(1), page(0)};
    EXPECT_EQ(ctrl->AcquireImage(1), 0);
    EXPECT_THAT(
        scriptdsm::callNames(),
        ElementsAreArray(concat({kConfiguration,
                                 {"EVENT/PROCESSEVENT", "CAPABILITY/GETCURRENT 0x0103 c65535",
                                  "IMAGENATIVEXFER/GET", "PENDINGXFERS/ENDXFER", "IMAGENATIVEXFER/GET",
                                  "PENDINGXFERS/ENDXFER", "EVENT/PROCESSEVENT", "USERINTERFACE/DISABLEDS"},
                                 kReopen})));
    // MSG_XFERREADY runs the mechanism's loop whatever the mode.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].native);
    // The interface record handed to the source carries no parent window.
    const void *parent = ctrl->sourceUi().hParent;
    EXPECT_EQ(parent, nullptr);
}

TEST_F(Control, QuitMessageEndsTheEventLoop) {
    auto ctrl = openControl();
    scriptdsm::script().sourceShowsUi = true;
    // A quit message queued before the acquisition ends the event loop at once: no PROCESSEVENT is
    // sent, only configuration and the reopen.
    ctrl->postMessage({WM_QUIT, 0, 0});
    EXPECT_EQ(ctrl->AcquireImage(1), 0);
    EXPECT_THAT(scriptdsm::callNames(), ElementsAreArray(concat({kConfiguration, kReopen})));
}

TEST_F(Control, DisableWithoutParentSendsNothing) {
    CTarveshCtrl ctrl;
    // With no connection, DisableSource reports success without sending any request.
    EXPECT_EQ(ctrl.DisableSource(), TWRC_SUCCESS);
    EXPECT_TRUE(scriptdsm::calls().empty());
}

TEST_F(Control, ImagePathKeepsUpTo259CharactersAndRefusesLonger) {
    CTarveshCtrl ctrl;
    const std::string exact(259, 'a');
    // SetImagePath returns 1 whether it keeps the path or refuses it.
    EXPECT_EQ(ctrl.SetImagePath(exact), 1);
    EXPECT_EQ(ctrl.imagePath(), exact);
    EXPECT_EQ(ctrl.SetImagePath(std::string(260, 'b')), 1);
    EXPECT_EQ(ctrl.imagePath(), exact) << "a longer path is refused, not cut";
    std::string chinese;
    // "扫" takes three bytes in UTF-8, so 259 of them make 777 bytes and are still accepted.
    for (int i = 0; i < 259; ++i)
        chinese += "扫";
    EXPECT_EQ(ctrl.SetImagePath(chinese), 1);
    EXPECT_EQ(ctrl.imagePath(), chinese) << "the limit counts characters, not bytes";
}

TEST(ImageNameSuffix, FitsTheRoomAndKeepsNumbersApart) {
    // The expectations fit this rule: text of up to eight characters is kept, and anything longer
    // is reduced modulo 100000000 into 0..99999999. So 100000000 gives 0, -10000000 gives
    // 90000000, and -2147483648 gives 100000000 - 47483648 = 52516352. Eight characters plus
    // ".jpg" make the 12-character limit.
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "0.jpg"},
        {1, "1.jpg"},
        {-5, "-5.jpg"},
        {99999999, "99999999.jpg"},
        {-9999999, "-9999999.jpg"},
        {100000000, "0.jpg"},
        {2147483647, "47483647.jpg"},
        {2147483648ll, "47483648.jpg"},
        {-10000000, "90000000.jpg"},
        {-2147483648ll, "52516352.jpg"},
    };
    for (const auto &[n, expected] : cases) {
        EXPECT_EQ(imageNameSuffix(n), expected) << n;
        EXPECT_LE(imageNameSuffix(n).size(), 12u) << n;
    }
}

TEST_F(Control, NumbersPastTheLargestStartStayDistinct) {
    auto ctrl = openControl();
    ctrl->SetImagePath(dir.str("m"));
    scriptdsm::script().transfers = {page(1), page(0)};
    // The second number, INT32_MAX + 1, does not wrap to a negative value; it reduces to 47483648,
    // distinct from the first image's 47483647.
    ctrl->AcquireImage(INT32_MAX);
    EXPECT_THAT(eventNames(), ElementsAre(dir.str("m47483647.jpg"), dir.str("m47483648.jpg")));
}

TEST_F(Control, FileNameTooLongForTheSourceIsNotRequested) {
    auto ctrl = openControl();
    ctrl->SetTransfersMode(1);
    scriptdsm::script().currentXferMech = TWSX_FILE;
    scriptdsm::script().transfers = {page(0)};
    // 250 x's with "1.jpg" make 255 characters, the longest name requested. 251 x's make 256, and
    // then no file transfer is set up and no event is raised.
    ctrl->SetImagePath(std::string(251, 'x')); // 251 + "1.jpg" needs 256 bytes with the terminator
    ctrl->AcquireImage(1);
    EXPECT_TRUE(scriptdsm::callNames("SETUPFILEXFER").empty());
    EXPECT_TRUE(events.empty());

    scriptdsm::clearCalls();
    ctrl->SetImagePath(std::string(250, 'x'));
    ctrl->AcquireImage(1);
    EXPECT_EQ(scriptdsm::callNames("SETUPFILEXFER").size(), 1u) << "255 bytes still fit";
}

} // namespace
