// SPDX-License-Identifier: GPL-3.0-or-later
// A StatusNotifier tray host (Xfce's panel over D-Bus) shows the program's own menu, and its
// Exit asks as the embedded icon's does. The test has a desktop and a session bus of its own.
#include "AppHarness.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

// Runs the tray icon end to end against a real xfce4-panel on a private display and session bus.
// The panel is configured and started first, and the program only once the StatusNotifier watcher
// owns its bus name. Comparing screenshots taken before and after the program's start gives the
// icon's position, which the right click then uses. From there the test drives the menu by
// keyboard and follows progress through the program's log until it exits with 0.
constexpr auto kStart = 20s;

// One panel along the top holding nothing but the notification area.
void WritePanelConfig(const std::filesystem::path& configHome) {
    const auto dir = configHome / "xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the caller starts the bus and the panel.
    std::ofstream(dir / "xfce4-panel.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";
}

// GetNameOwner replies with an error while nobody owns the name, which makes dbus-send exit
// non-zero; a missing dbus-send also reads as false.
bool WatcherRuns() {
    return std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.GetNameOwner string:org.kde.StatusNotifierWatcher "
                       ">/dev/null 2>&1") == 0;
}

// The centre of what changed in the panel (the top 40 rows) between two screenshots.
std::optional<std::pair<int, int>> ChangedInPanel(const WindowImage& before, const WindowImage& after) {
    // Starts as an inside-out box, so the first differing pixel sets all four edges; right stays
    // -1 if nothing differs. Both images must have the same size, since the loops take their
    // bounds from `after` alone.
    int left = after.width, right = -1, top = 40, bottom = -1;
    for (int y = 0; y < 40 && y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (before.At(x, y) != after.At(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    // Changes spanning columns 10 to 33 and rows 4 to 27 give (21, 15).
    return std::make_pair((left + right) / 2, (top + bottom) / 2);
}

TEST(StatusNotifierDisplay, TheHostShowsTheProgramsMenuAndItsExitAsks) {
    BRIVANTA_REQUIRE_DISPLAY();
    // Declared before the bus and the program, so it is destroyed after them.
    PrivateDisplay display;
    ASSERT_TRUE(display.Up());
    Sandbox box;
    const auto panelConfig = box.Root() / "panel-config";
    WritePanelConfig(panelConfig);
    SessionBus bus(panelConfig.string());
    ASSERT_TRUE(bus.Up()) << "a session bus";
    int panel = SpawnProgram({"env", "XDG_CONFIG_HOME=" + panelConfig.string(), "xfce4-panel"});
    bool watcher = false;
    // Up to 100 tries, 100 ms apart: at least 10 seconds before giving up.
    for (int i = 0; i < 100 && !(watcher = WatcherRuns()); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(watcher) << "the panel's status tray is on the bus";
    // The panel must finish painting before the baseline shot, or its own late drawing would count
    // as the icon.
    std::this_thread::sleep_for(1s);
    const WindowImage before = CaptureScreen();

    AppProcess app(box, {});
    ASSERT_TRUE(app.WaitForLog("brivanta.ui: Error! | " + EnglishText("String Table", "Msg_Camera_NoFind"),
                               kStart)) << app.Log();
    // The missing-camera message has to be answered before the program reports that it is running.
    ASSERT_TRUE(PressKeyIn("Error!", "Return"));
    ASSERT_TRUE(app.WaitForLog("brivanta.shell: running", kStart)) << app.Log();
    EXPECT_EQ(app.CountInLog("a StatusNotifier host"), 1) << app.Log();
    std::this_thread::sleep_for(2s);
    const auto icon = ChangedInPanel(before, CaptureScreen());
    ASSERT_TRUE(icon.has_value()) << "the icon appears in the panel";

    // A right click: the panel asks for the program's menu and shows it.
    Xdotool("mousemove " + std::to_string(icon->first) + " " + std::to_string(icon->second) +
            " click 3");
    const std::string menu = "brivanta.platform: tray menu: " +
                             EnglishText("String Table", "Menu_Calibration");
    ASSERT_TRUE(app.WaitForLog(menu, 10s)) << app.Log();
    std::this_thread::sleep_for(500ms);
    // Its last item is Exit.
    Xdotool("key --clearmodifiers Up");
    std::this_thread::sleep_for(200ms);
    Xdotool("key --clearmodifiers Return");
    std::string confirm = EnglishText("String Table", "Msg_terminate");
    // The text holds a literal backslash and n, not a line break; only what precedes the first one
    // is matched. Without one, find gives npos and the whole text is kept.
    confirm = "brivanta.ui: Brivanta | " + confirm.substr(0, confirm.find("\\n"));
    ASSERT_TRUE(app.WaitForLog(confirm, 10s)) << app.Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(app.WaitExit(kStart), 0) << app.Log();
    EndProgram(panel);
}

} // namespace
} // namespace brivanta::testing
