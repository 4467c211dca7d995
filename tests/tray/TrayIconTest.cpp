// SPDX-License-Identifier: GPL-3.0-or-later
// CTrayIcon's icon list, ShowIcon results and callback handling, against a recording backend.
#include "platform/fake/RecordingTrayBackend.h"
#include "shell/CTrayIcon.h"

#include <gtest/gtest.h>

namespace brivanta {
namespace {

// Drives a tray icon object against a backend that records each call, so the tests check the
// returned numbers as well as what reached the host and in which order. The base fixture registers
// two icons, numbers 0 and 1, and shows neither, so the call list starts empty. The derived
// fixture adds a menu and callbacks that note the command, the pre-menu code and the state of the
// shared modal flag at that moment. Tests then either feed in a mouse message or play a host that
// shows the menu itself.
class TrayIconTest : public ::testing::Test {
protected:
    TrayIconTest() {
        connectHandle = backend.AddFile("/p/Icon/Connect.ico");
        disconnectHandle = backend.AddFile("/p/Icon/Disconnect.ico");
        connected = tray.AddIconFromFile("/p/Icon/Connect.ico", "camera connected");
        disconnected = tray.AddIconFromFile("/p/Icon/Disconnect.ico", "camera not connected");
    }

    // The backend and the flag must be declared before the tray: members are destroyed in reverse
    // order, and a tray with a shown icon still calls its backend when it is destroyed.
    RecordingTrayBackend backend;
    std::atomic<bool> modal{false};
    CTrayIcon tray{backend, modal};
    TrayIconHandle connectHandle = 0;
    TrayIconHandle disconnectHandle = 0;
    // -1 is also what a failed add returns, so an icon that was not registered cannot pass for
    // number 0.
    int connected = -1;
    int disconnected = -1;
};

TEST_F(TrayIconTest, IconsAreNumberedInTheOrderAddedAndAMissingFileAddsNothing) {
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(disconnected, 1);
    // A failed load uses up no number: the count stays 2 and the next icon added gets 2.
    EXPECT_EQ(tray.AddIconFromFile("/p/Icon/Missing.ico", "tip"), -1);
    EXPECT_EQ(tray.IconCount(), 2);
    // A handle that is already in the list gets a new entry of its own.
    EXPECT_EQ(tray.AddIcon(connectHandle, "again"), 2);
}

TEST_F(TrayIconTest, FirstShowAddsThenSwitchingModifiesAndTheSameIconCallsNothing) {
    EXPECT_EQ(tray.ShowIcon(connected), 1);
    EXPECT_EQ(tray.ShowIcon(connected), 1);
    EXPECT_EQ(tray.ShowIcon(disconnected), 1);
    // Three calls to ShowIcon, two to the host: the repeated one is answered with 1 from the
    // tray's own state.
    ASSERT_EQ(backend.Calls.size(), 2u);
    EXPECT_EQ(backend.Calls[0].Operation, TrayOperation::Add);
    EXPECT_EQ(backend.Calls[0].Id, 0);
    EXPECT_EQ(backend.Calls[0].Icon, connectHandle);
    EXPECT_EQ(backend.Calls[0].Tip, "camera connected");
    EXPECT_EQ(backend.Calls[1].Operation, TrayOperation::Modify);
    EXPECT_EQ(backend.Calls[1].Icon, disconnectHandle);
    EXPECT_EQ(backend.Calls[1].Tip, "camera not connected");
    EXPECT_EQ(tray.CurrentIcon(), disconnectHandle);
}

TEST_F(TrayIconTest, NumbersOutsideTheListReturnZeroAndChangeNothing) {
    ASSERT_EQ(tray.ShowIcon(connected), 1);
    // With two icons, 2 is the first number past the end and 7 lies well beyond it. -2 is just
    // below -1, which is a valid request to remove the icon.
    for (const int n : {2, 7, -2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tray.ShowIcon(n), 0);
    }
    EXPECT_EQ(backend.Calls.size(), 1u);
    EXPECT_EQ(tray.CurrentIcon(), connectHandle);
}

TEST_F(TrayIconTest, RemovalDeletesOnceAndEmptiesTheIconList) {
    EXPECT_EQ(tray.ShowIcon(-1), 1) << "nothing shown: nothing to remove";
    EXPECT_TRUE(backend.Calls.empty());

    ASSERT_EQ(tray.ShowIcon(connected), 1);
    // Removing also empties the icon list, so both numbers handed out earlier fall out of range
    // and return 0 below.
    EXPECT_EQ(tray.ShowIcon(-1), 1);
    ASSERT_EQ(backend.Calls.size(), 2u);
    EXPECT_EQ(backend.Calls[1].Operation, TrayOperation::Delete);
    EXPECT_FALSE(tray.CurrentIcon());
    EXPECT_EQ(tray.IconCount(), 0);
    EXPECT_EQ(tray.ShowIcon(connected), 0);
    EXPECT_EQ(tray.ShowIcon(disconnected), 0);
    // A second removal succeeds without another Delete, so the host's count stays at 2.
    EXPECT_EQ(tray.ShowIcon(-1), 1);
    EXPECT_EQ(backend.Calls.size(), 2u);
}

TEST_F(TrayIconTest, AnIconAddedAfterARemovalShowsItsOwnTooltip) {
    ASSERT_EQ(tray.ShowIcon(connected), 1);
    ASSERT_EQ(tray.ShowIcon(-1), 1);
    // Numbering restarts at 0 after a removal, so this icon takes the number "camera connected"
    // had. A tooltip left over from the old list would show up here.
    const int again = tray.AddIcon(disconnectHandle, "new tip");
    ASSERT_EQ(again, 0);
    EXPECT_EQ(tray.ShowIcon(again), 1);
    // Add and not Modify, because the host no longer has an icon to change.
    EXPECT_EQ(backend.Calls.back().Operation, TrayOperation::Add);
    EXPECT_EQ(backend.Calls.back().Tip, "new tip");
}

TEST_F(TrayIconTest, TheHostsRefusalIsTheResultAndTheIconStillCountsAsShown) {
    backend.NotifyResult = false;
    EXPECT_EQ(tray.ShowIcon(connected), 0);
    // The refused icon was still recorded as current, so this call returns 1 without asking the
    // host again.
    EXPECT_EQ(tray.ShowIcon(connected), 1) << "already the current icon";
    EXPECT_EQ(tray.ShowIcon(disconnected), 0);
    // For the same reason the switch goes out as Modify, although the host never accepted an Add.
    EXPECT_EQ(backend.Calls.back().Operation, TrayOperation::Modify);
}

TEST_F(TrayIconTest, TooltipsAreCutTo127CharactersWithoutSplittingACharacter) {
    const int plain = tray.AddIcon(connectHandle, std::string(200, 'x'));
    ASSERT_EQ(tray.ShowIcon(plain), 1);
    EXPECT_EQ(backend.Calls.back().Tip, std::string(127, 'x'));

    // 126 ASCII characters, then a two-byte character that would straddle the cut.
    const int wide = tray.AddIcon(disconnectHandle, std::string(126, 'y') + "\xC3\xA4z");
    ASSERT_EQ(tray.ShowIcon(wide), 1);
    // The limit counts bytes: 126 letters, two bytes for the character and one for z make 129. A
    // cut at 127 would keep only the first byte of the pair, so the whole character goes and 126
    // bytes remain.
    EXPECT_EQ(backend.Calls.back().Tip, std::string(126, 'y'));
    EXPECT_EQ(tray.CurrentTip(), std::string(126, 'y'));
}

TEST_F(TrayIconTest, DestroyingTheTrayObjectRemovesAShownIcon) {
    // A backend of its own keeps the fixture's tray out of the count, and it outlives the inner
    // block whose end destroys the tray.
    RecordingTrayBackend own;
    const TrayIconHandle h = own.AddFile("/i.ico");
    {
        CTrayIcon scoped(own, modal);
        ASSERT_EQ(scoped.AddIcon(h, "tip"), 0);
        ASSERT_EQ(scoped.ShowIcon(0), 1);
    }
    // The Add from ShowIcon, then the Delete from the destructor.
    ASSERT_EQ(own.Calls.size(), 2u);
    EXPECT_EQ(own.Calls[1].Operation, TrayOperation::Delete);
}

// --- the callback message ---

class TrayNotifyTest : public TrayIconTest {
protected:
    TrayNotifyTest() {
        // Command 0 marks a separator.
        menu.Items = {{32788, "Calibration"}, {0, {}}, {32773, "Exit"}};
        TrayMenuInfo info;
        // Samples the flag at the moment the command arrives, which shows whether the menu had
        // already been closed by then.
        info.Owner = [this](int command) {
            commands.push_back(command);
            modalWhenCommanded = modal.load();
        };
        info.Menu = &menu;
        info.PreMenu = [this](int code) {
            preMenuCodes.push_back(code);
            return preMenuAnswer;
        };
        tray.SetMenuInfo(std::move(info));
        backend.WhileMenuOpen = [this] { modalWhileOpen = modal.load(); };
    }

    PopupMenu menu;
    std::vector<int> commands;
    std::vector<int> preMenuCodes;
    int preMenuAnswer = 1;
    // Both flags start at the opposite of what the menu test expects, so a callback that never ran
    // fails it.
    bool modalWhileOpen = false;
    bool modalWhenCommanded = true;
};

// The result and the opening of the menu are separate columns because a double click on icon 0
// returns 1 and opens nothing.
struct NotifyRow {
    const char* name;
    int id;
    TrayMessage message;
    int result;
    bool opensMenu;
};

class TrayNotifyRows : public TrayNotifyTest, public ::testing::WithParamInterface<NotifyRow> {};

TEST_P(TrayNotifyRows, OnlyTheRightButtonsReleaseOnIconZeroOpensTheMenu) {
    const NotifyRow& row = GetParam();
    EXPECT_EQ(tray.OnTrayNotify(row.id, row.message), row.result);
    EXPECT_EQ(backend.Menus.size(), row.opensMenu ? 1u : 0u);
    // The pre-menu question is asked once for a menu that opens and not at all for other messages.
    EXPECT_EQ(preMenuCodes.size(), row.opensMenu ? 1u : 0u);
    EXPECT_FALSE(modal.load());
}

// The two rows for icon 1 repeat messages that return 1 for icon 0, which shows that the id
// decides as well as the message.
INSTANTIATE_TEST_SUITE_P(
    Messages, TrayNotifyRows,
    ::testing::Values(NotifyRow{"RightRelease", 0, TrayMessage::RightButtonUp, 1, true},
                      NotifyRow{"RightPress", 0, TrayMessage::RightButtonDown, 0, false},
                      NotifyRow{"LeftPress", 0, TrayMessage::LeftButtonDown, 0, false},
                      NotifyRow{"LeftRelease", 0, TrayMessage::LeftButtonUp, 0, false},
                      NotifyRow{"LeftDoubleClick", 0, TrayMessage::LeftButtonDoubleClick, 1, false},
                      NotifyRow{"MiddleRelease", 0, TrayMessage::MiddleButtonUp, 0, false},
                      NotifyRow{"Move", 0, TrayMessage::MouseMove, 0, false},
                      NotifyRow{"RightReleaseOfIconOne", 1, TrayMessage::RightButtonUp, 0, false},
                      NotifyRow{"DoubleClickOfIconOne", 1, TrayMessage::LeftButtonDoubleClick, 0,
                                false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TrayNotifyTest, TheMenuRunsWithModalActiveAndTheChoiceReachesTheOwnerAfterwards) {
    backend.Choice = 32773;
    EXPECT_EQ(tray.OnTrayNotify(0, TrayMessage::RightButtonUp), 1);
    EXPECT_TRUE(modalWhileOpen);
    EXPECT_FALSE(modal.load());
    EXPECT_EQ(preMenuCodes, std::vector<int>{0});
    ASSERT_EQ(backend.Menus.size(), 1u);
    EXPECT_EQ(backend.Menus[0].Items.size(), 3u);
    EXPECT_EQ(commands, std::vector<int>{32773});
    EXPECT_FALSE(modalWhenCommanded) << "the command runs after the menu has closed";
}

TEST_F(TrayNotifyTest, AMenuClosedWithoutChoiceSendsNothingAndClearsModalActive) {
    modal.store(true); // whatever it was, the closed menu leaves it cleared
    // The result is 1 although nothing was chosen: it tells that the message was handled, not that
    // a command was sent.
    EXPECT_EQ(tray.OnTrayNotify(0, TrayMessage::RightButtonUp), 1);
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(modal.load());
}

TEST_F(TrayNotifyTest, APreMenuCallbackAnsweringZeroKeepsTheMenuClosed) {
    preMenuAnswer = 0;
    // A refused menu also counts as handled.
    EXPECT_EQ(tray.OnTrayNotify(0, TrayMessage::RightButtonUp), 1);
    EXPECT_TRUE(backend.Menus.empty());
    EXPECT_FALSE(modalWhileOpen);
}

TEST_F(TrayNotifyTest, AHostThatShowsTheMenuItselfGetsItWithThePreMenuQuestionAndModalActive) {
    // Nothing has been clicked yet: the fixture's SetMenuInfo call alone exports the menu.
    ASSERT_TRUE(backend.Exported.has_value()) << "handed over with the menu info";
    EXPECT_EQ(backend.Exported->Items.size(), 3u);
    const ExportedMenuHandlers& host = backend.ExportedHandlers;

    EXPECT_TRUE(host.Opening());
    EXPECT_EQ(preMenuCodes, std::vector<int>{0});
    EXPECT_TRUE(modal.load()) << "while the host shows it";
    // Closed comes before Chosen, so the flag is already cleared when the command reaches the
    // owner.
    host.Closed();
    host.Chosen(32788);
    EXPECT_FALSE(modal.load());
    EXPECT_EQ(commands, std::vector<int>{32788});
    EXPECT_FALSE(modalWhenCommanded);

    preMenuAnswer = 0;
    EXPECT_FALSE(host.Opening()) << "the pre-menu answer keeps it empty";
    EXPECT_FALSE(modal.load());
}

TEST_F(TrayIconTest, WithoutAPreMenuCallbackTheMenuOpensAndWithoutAMenuNothingOpens) {
    PopupMenu menu;
    menu.Items = {{32798, "About"}};
    // Only the menu is given; a missing pre-menu callback counts as consent.
    tray.SetMenuInfo({{}, &menu, {}});
    EXPECT_EQ(tray.OnTrayNotify(0, TrayMessage::RightButtonUp), 1);
    EXPECT_EQ(backend.Menus.size(), 1u);

    // Replacing the info with an empty one withdraws the menu: the click still returns 1, but the
    // count of opened menus stays at 1.
    tray.SetMenuInfo({});
    EXPECT_EQ(tray.OnTrayNotify(0, TrayMessage::RightButtonUp), 1);
    EXPECT_EQ(backend.Menus.size(), 1u);
    EXPECT_FALSE(modal.load());
}

TEST(PopupMenuTest, TextsAreSetByCommandAndSeparatorsAreNeverMatched) {
    PopupMenu menu;
    menu.Items = {{32788, "Do &Calibration"}, {0, {}}, {32773, "&Exit"}};
    EXPECT_TRUE(menu.SetText(32773, "Exit"));
    EXPECT_TRUE(menu.SetText(32788, ""));
    EXPECT_FALSE(menu.SetText(32806, "Mouse Mode..."));
    // An item with command 0 does exist, but it is the separator, so the call is refused and its
    // text stays as it was.
    EXPECT_FALSE(menu.SetText(0, "x"));
    EXPECT_EQ(menu.Items[0].Text, "");
    EXPECT_EQ(menu.Items[1].Text, "");
    EXPECT_EQ(menu.Items[2].Text, "Exit");
}

} // namespace
} // namespace brivanta
