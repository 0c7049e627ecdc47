// The window's behaviour without any toolkit: the monitor's passes are run by the test itself, so
// nothing here sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "ExpectedMessages.h"
#include "RecordingView.h"
#include "control/Texts.h"
#include "control/UpdaterController.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;
using test::RecordingView;

// The busy pause is zero because the clicks below run on the test's own thread and would wait it
// out.
constexpr ControllerTiming NO_WAITING{.busyPause = 0ms, .replyTimeoutMs = 20};

class UpdaterControllerTest : public ::testing::Test {
  protected:
    // One pass of the monitor, then what it posted, as the window's thread would run it.
    const UpdaterState& Pass() {
        // The pass runs on the test's thread, and what it posts waits in the view's queue until
        // State() runs it. The reference returned is to the view's own state, so a later pass
        // changes what it shows.
        controller.Monitor().RunPass();
        return view.State();
    }

    SimulatedBackend backend;
    RecordingView view;
    // Declared last because it is given the other two: it is built after them and destroyed before
    // them.
    UpdaterController controller{backend, view, NO_WAITING};
};

TEST_F(UpdaterControllerTest, StartsWithEmptyDeviceFieldsTheReleaseAndUpdateDisabled) {
    controller.Start();
    const UpdaterState& state = view.State();
    // The backend has no accessory, so these values hold whether or not the monitor has made a
    // pass since Start.
    EXPECT_EQ(state.phase, Phase::Searching);
    EXPECT_EQ(state.deviceText, "");
    EXPECT_EQ(state.deviceVersionText, "");
    EXPECT_EQ(state.fileVersionText, test::EXPECTED_RELEASE_TEXT);
    EXPECT_FALSE(state.updateEnabled);
    EXPECT_EQ(state.progress, 0);
    EXPECT_EQ(state.progressRange, 25);
    EXPECT_FALSE(state.busy);
    controller.Stop();
}

TEST_F(UpdaterControllerTest, WhatTheMonitorFindsIsShownAsItsPhaseAndTexts) {
    struct Case {
        const char* name;
        std::function<void(SimulatedBackend&)> plug;
        Phase phase;
        std::string deviceText;
        std::string versionText;
        bool updateEnabled;
    };
    // A device that opens but has another identity, and one that refuses to open, both get a hint
    // in the device field but no version and no update. Other IDs count as nothing plugged in,
    // without a hint.
    const Case cases[] = {
        {"nothing plugged", [](SimulatedBackend&) {}, Phase::Searching, "", "", false},
        {"the accessory", [](SimulatedBackend& b) { b.Add(SimulatedAccessory(0x0095)); },
         Phase::Ready, DEVICE_NAME_TEXT, "V0.95", true},
        {"another identity", [](SimulatedBackend& b) { b.Add(SimulatedAccessory(0x0095, 0x35)); },
         Phase::NotAccessory, NOT_ZANDREL_TEXT, "", false},
        {"no access",
         [](SimulatedBackend& b) {
             b.SetFaults(b.Add(), Faults{.refuseOpen = OpenError::AccessDenied});
         },
         Phase::NoAccess, NO_ACCESS_TEXT, "", false},
        {"a decoy with other IDs",
         [](SimulatedBackend& b) { b.Add(SimulatedAccessory(), DEVICE_VID, 0xDF67); },
         Phase::Searching, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backend, view and controller for each case, so no device or text from the case
        // before can make this one pass.
        SimulatedBackend caseBackend;
        c.plug(caseBackend);
        RecordingView caseView;
        UpdaterController caseController(caseBackend, caseView, NO_WAITING);
        caseController.Monitor().RunPass();
        const UpdaterState& state = caseView.State();
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.deviceText, c.deviceText);
        EXPECT_EQ(state.deviceVersionText, c.versionText);
        EXPECT_EQ(state.updateEnabled, c.updateEnabled);
    }
}

TEST_F(UpdaterControllerTest, UnplugClearsEverythingAndAGoneUnopenableAccessoryClearsItsHint) {
    const int accessory = backend.Add(SimulatedAccessory(0x0095));
    ASSERT_EQ(Pass().phase, Phase::Ready);
    backend.Unplug(accessory);
    // This refers to the view's live state, so its checks have to come before the next Pass().
    const UpdaterState& lost = Pass();
    EXPECT_EQ(lost.phase, Phase::Searching);
    EXPECT_EQ(lost.deviceText, "");
    EXPECT_EQ(lost.deviceVersionText, "");
    EXPECT_FALSE(lost.updateEnabled);

    // The fault is set while the accessory is unplugged, so the next pass meets a device it has
    // never been able to open. Its hint must still go when the device does, though there was no
    // open device to lose.
    backend.SetFaults(accessory, Faults{.refuseOpen = OpenError::AccessDenied});
    backend.Plug(accessory);
    ASSERT_EQ(Pass().deviceText, NO_ACCESS_TEXT);
    backend.Unplug(accessory);
    EXPECT_EQ(Pass().phase, Phase::Searching);
    EXPECT_EQ(view.State().deviceText, "");
}

// Notes the state at each step of a click, as a window would draw it.
class StepView : public RecordingView {
  public:
    void ShowState(const UpdaterState& state) override {
        RecordingView::ShowState(state);
        // Whole copies are kept, because the base class's events tell which fields changed but not
        // which phase or busy flag went with them.
        shown.push_back(state);
    }
    std::vector<UpdaterState> shown;
};

TEST(UpdaterControllerClick, AnUpdateIsBusyAndUpdatingWithTheWaitCursorUntilItsMessage) {
    SimulatedBackend backend;
    backend.Add(SimulatedAccessory(0x0095));
    StepView view;
    UpdaterController controller(backend, view, NO_WAITING);
    controller.Monitor().RunPass();
    view.RunPosted();
    // The pass above has already shown states of its own. Dropping them leaves the click's.
    view.shown.clear();

    controller.Click({});
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_EQ(view.Messages()[0].text, test::SuccessText());
    // Every step of the bar was shown while the update held the device, in order.
    std::vector<int> progress;
    for (const UpdaterState& state : view.shown)
        if (state.phase == Phase::Updating) {
            EXPECT_TRUE(state.busy);
            // A state is also shown when something other than the progress changes, so repeats of
            // the same value are skipped. A step left out or taken backwards would still show in
            // the list.
            if (progress.empty() || progress.back() != state.progress)
                progress.push_back(state.progress);
        }
    std::vector<int> expected(26);
    for (int i = 0; i <= 25; ++i) expected[i] = i;
    EXPECT_EQ(progress, expected);
    const auto events = view.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait-on"), 1);
    // If "wait-off" were missing, find would give end() and the comparison would fail. The message
    // is known to be there from the count checked above.
    EXPECT_LT(std::find(events.begin(), events.end(), "wait-off"),
              std::find(events.begin(), events.end(), "message:" + test::SuccessText()))
        << "the wait cursor ends before the message shows";
    const UpdaterState& after = view.State();
    EXPECT_FALSE(after.busy);
    EXPECT_EQ(after.phase, Phase::Ready);
    EXPECT_EQ(after.deviceVersionText, test::EXPECTED_RELEASE_TEXT);
    EXPECT_EQ(after.progress, 25);
    ASSERT_TRUE(after.lastOutcome.has_value());
    EXPECT_EQ(after.lastOutcome->result, UpdateResult::Ok);
}

// Clicks that reach the controller while it handles one, as queued input replayed when the
// update lets go of the window's thread.
class ImpatientView : public RecordingView {
  public:
    void HandlePendingInput() override {
        // The click arrives from inside the outer Click. If it were handled and not dropped, it
        // would start an update within the update, which could come back here again.
        if (controller != nullptr) controller->Click({});
        RecordingView::HandlePendingInput();
    }
    UpdaterController* controller = nullptr;
};

TEST(UpdaterControllerClick, AClickThatComesWhileOneIsHandledIsDropped) {
    SimulatedBackend backend;
    const int accessory = backend.Add(SimulatedAccessory(0x0095));
    ImpatientView view;
    UpdaterController controller(backend, view, NO_WAITING);
    // The controller needs the view to be built, so the view can learn of it only afterwards.
    // Until then the null check in HandlePendingInput applies.
    view.controller = &controller;
    controller.Click({});
    EXPECT_EQ(view.Messages().size(), 1u);
    // No monitor pass has run, so all the writes come from the click: 1 + 437 + 1 = 439. A second
    // update would add to that even if it showed no message.
    EXPECT_EQ(backend.Writes(accessory), 1 + 23 * 19 + 1) << "one update only";
}

TEST_F(UpdaterControllerTest, AClickThatFindsNothingKeepsTheFieldsForTheMonitorToRefresh) {
    const int accessory = backend.Add(SimulatedAccessory(0x0095));
    ASSERT_EQ(Pass().phase, Phase::Ready);
    // No pass follows the unplugging, so the fields still show the accessory when the click finds
    // it gone. The click sets the phase back to Searching and leaves the texts and the button
    // alone.
    backend.Unplug(accessory);
    controller.Click({});
    const UpdaterState& state = view.State();
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_EQ(state.phase, Phase::Searching);
    EXPECT_EQ(state.deviceText, DEVICE_NAME_TEXT);
    EXPECT_EQ(state.deviceVersionText, "V0.95");
    EXPECT_TRUE(state.updateEnabled);
    // The link must hold no device here, or the pass below would not search for the accessory
    // plugged in again.
    EXPECT_FALSE(controller.Link().HoldsDevice());

    backend.Plug(accessory);
    EXPECT_EQ(Pass().phase, Phase::Ready) << "the monitor, searching again, finds it";
}

}  // namespace
}  // namespace tarnwick
