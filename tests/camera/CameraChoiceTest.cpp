// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraChoice.h"
#include "capture/CaptureGraph.h"
#include "platform/VideoDevices.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "platform/fake/RecordingMessageBoxes.h"
#include "platform/fake/ScriptedCameraSource.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include "CameraTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brivanta {
namespace {
namespace fs = std::filesystem;

// Checks how a camera is recognised by its USB ids, how video nodes are found in a sysfs tree, and
// how CaptureGraph picks one of the listed devices. The table cases run MatchesCamera on plain
// strings. The FakeSysfs tests build a directory tree on disk and hand its root, a /dev prefix and
// a probe lambda to the listing functions, so no camera is needed. The CaptureGraphChoice tests
// swap in their own device lister and camera source through the options, then look at the returned
// status, the chosen device and the recorded message boxes.
struct MatchCase {
    const char* name;
    const char* path;
    // The product id comes before the vendor id, in the order MatchesCamera takes them, although
    // the paths carry vid first. Both are C strings, so a swapped row would still compile.
    const char* pid;
    const char* vid;
    bool matches;
};

class MatchesCameraTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesCameraTable, ComparesTheFourCharactersAfterEachTag) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchesCamera(c.path, c.pid, c.vid), c.matches);
}

// An upper-case id in the setting matches (046D against 046d). An upper-case id in a path can
// match too, as /dev/video4 shows further down, but UpperInPath, whose tags are upper case as
// well, must not. CutShort has two characters left after pid_ and ShortSetting gives three digits
// where the path has four; both have to end as no match.
INSTANTIATE_TEST_SUITE_P(
    Paths, MatchesCameraTable,
    ::testing::Values(
        MatchCase{"SameIds", "usb#vid_046d&pid_0825#x", "0825", "046d", true},
        MatchCase{"CaseIgnored", "usb#vid_046d&pid_0825#x", "0825", "046D", true},
        MatchCase{"UpperInPath", "USB#VID_046D&PID_0825", "0825", "046d", false},
        MatchCase{"OtherVendor", "usb#vid_046e&pid_0825#x", "0825", "046d", false},
        MatchCase{"OtherProduct", "usb#vid_046d&pid_0826#x", "0825", "046d", false},
        MatchCase{"NoVid", "usb#pid_0825#x", "0825", "046d", false},
        MatchCase{"NoPid", "usb#vid_046d#x", "0825", "046d", false},
        MatchCase{"CutShort", "usb#vid_046d&pid_08", "0825", "046d", false},
        MatchCase{"ShortSetting", "usb#vid_046d&pid_0825#x", "825", "046d", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A sysfs tree with USB cameras the way the kernel lays it out.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique suffix over the XXXXXX of its argument, so the template has to
        // be a mutable string and not a literal.
        std::string templ = (fs::temp_directory_path() / "sysfs-XXXXXX").string();
        root = ::mkdtemp(templ.data());
    }
    // remove_all deletes the device symlinks themselves and does not follow them.
    void TearDown() override { fs::remove_all(root); }

    // The ids are files of the USB device, while the node's device link leads to the interface
    // directory below it. For video2 on port 1-1 the link ends at devices/usb1/1-1/1-1:1.0 and
    // idVendor lies one level up, in devices/usb1/1-1. Two nodes on one port share that directory,
    // which is how a camera with a metadata node is laid out.
    void AddCamera(const std::string& node, const std::string& vid, const std::string& pid,
                   const std::string& port) {
        const fs::path usb = root / "devices" / "usb1" / port;
        const fs::path intf = usb / (port + ":1.0");
        fs::create_directories(intf);
        std::ofstream(usb / "idVendor") << vid << "\n";
        std::ofstream(usb / "idProduct") << pid << "\n";
        const fs::path cls = root / "class" / "video4linux" / node;
        fs::create_directories(cls);
        // This throws if the link exists, so a node name can be added once per tree.
        fs::create_directory_symlink(intf, cls / "device");
    }

    fs::path root;
};

// video10 is added first and would also sort before video2 as text, so the expected order needs a
// comparison by number.
TEST_F(FakeSysfs, ListsCaptureNodesInNumberOrderWithTheirUsbIds) {
    AddCamera("video10", "1234", "abcd", "1-2");
    AddCamera("video2", "046d", "0825", "1-1");
    AddCamera("video3", "046d", "0825", "1-1"); // the camera's metadata node
    const auto devices = EnumerateVideoInputDevices(
        root.string(), "/dev", [](const std::string& node) { return node != "/dev/video3"; });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Node, "/dev/video2");
    // rfind from position 0 can match at the start alone, which makes this a starts-with check;
    // what follows the # is left open.
    EXPECT_EQ(devices[0].DevicePath.rfind("usb#vid_046d&pid_0825#", 0), 0u) << devices[0].DevicePath;
    EXPECT_EQ(devices[1].Node, "/dev/video10");
    EXPECT_TRUE(MatchesCamera(devices[1].DevicePath, "ABCD", "1234"));
}

TEST_F(FakeSysfs, ListsEachCameraWithItsNameBusAndUsbIds) {
    AddCamera("video0", "046d", "082d", "1-6");
    AddCamera("video1", "046d", "082d", "1-6"); // the same camera's metadata node
    AddCamera("video2", "0c45", "636b", "1-4");
    // No other node here gets a name file. The newline at its end must not reach Name, while the
    // double spaces inside stay.
    std::ofstream(root / "class" / "video4linux" / "video2" / "name") << "USB  Live camera: USB  Live cam\n";
    const auto devices = ListVideoCaptureDevices(
        root.string(), "/dev", [](const std::string& node) -> std::optional<CaptureIdentity> {
            CaptureIdentity id;
            // video1 has the same ids and port as video0, so this answer is what keeps it out of
            // the list.
            id.Capture = node != "/dev/video1";
            if (node == "/dev/video0") {
                id.Card = "HD Pro Webcam C920";
                id.BusInfo = "usb-0000:00:14.0-6";
            }
            return id;
        });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, "HD Pro Webcam C920");
    EXPECT_EQ(devices[0].BusInfo, "usb-0000:00:14.0-6");
    EXPECT_EQ(std::tie(devices[0].VendorId, devices[0].ProductId),
              std::make_tuple(std::string("046d"), std::string("082d")));
    EXPECT_EQ(devices[1].Node, "/dev/video2");
    EXPECT_EQ(devices[1].Name, "USB  Live camera: USB  Live cam"); // no card: the kernel's name
    EXPECT_TRUE(MatchesCamera(devices[1].DevicePath, "636B", "0C45"));
}

// The root exists but has no class/video4linux below it, which must give an empty list and not an
// exception.
TEST_F(FakeSysfs, NoVideoClassMeansNoDevices) {
    EXPECT_TRUE(EnumerateVideoInputDevices(root.string(), "/dev", [](auto&) { return true; }).empty());
}

class CaptureGraphChoice : public ::testing::Test {
protected:
    void SetUp() override { test::UseCameraCatalog(catalog, temp); }

    test::TempDir temp;
    SettingsStore settings;
    TextCatalog catalog;
    RecordingMessageBoxes boxes;
    std::vector<VideoInputDevice> devices;
    int listed = 0;
    CameraScript script; // the capture runtime is there
    FrameRing ring;
    CGrabberCallback grabber{ring};
    // Has to stay the last member: members are built in the order declared, and Options() reads
    // script and grabber, which must exist by then.
    CaptureGraph graph{settings, catalog, boxes, Options()};

private:
    CaptureGraphOptions Options() {
        CaptureGraphOptions options;
        options.Sources = ScriptedCameraSource::Factory(script);
        // The lister reads devices when it is called, so a test can fill the list although graph
        // was built before the test body.
        options.Lister = [this] {
            ++listed;
            return devices;
        };
        options.Grabber = &grabber;
        return options;
    }
};

TEST_F(CaptureGraphChoice, WithoutCameraEntriesNoDeviceIsListedAndTheBuildFails) {
    EXPECT_EQ(graph.BuildCaptureGraph(true), capture_status::Fail);
    // The missing entries are noticed before the lister is asked.
    EXPECT_EQ(listed, 0);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "No pen camera");
    EXPECT_EQ(boxes.Boxes[0].Caption, "Error!");
}

TEST_F(CaptureGraphChoice, SilentBuildShowsNothing) {
    EXPECT_EQ(graph.BuildCaptureGraph(false), capture_status::Fail);
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(CaptureGraphChoice, NoDeviceAtAllIsStatusOneOnStandardOutputOnly) {
    // An entry is product id first, then vendor id.
    settings.CameraEntries = {{"0825", "046d"}};
    ::testing::internal::CaptureStdout();
    // An empty device list has a status of its own, and even with true it opens no message box.
    EXPECT_EQ(graph.BuildCaptureGraph(true), capture_status::NoDevices);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "There are no VideoInputDevice devices available\n");
    EXPECT_TRUE(boxes.Boxes.empty());
}

// video0 and video4 both fit the first entry, and the later one replaces the earlier. video2 fits
// just the second entry, and video6 has the right product but another vendor.
TEST_F(CaptureGraphChoice, TheLastMatchingDeviceWinsAndOnlyTheFirstEntryCounts) {
    settings.CameraEntries = {{"0825", "046d"}, {"abcd", "1234"}};
    devices = {{"/dev/video0", "usb#vid_046d&pid_0825#a"},
               {"/dev/video2", "usb#vid_1234&pid_abcd#b"},
               {"/dev/video4", "usb#vid_046D&pid_0825#c"},
               {"/dev/video6", "usb#vid_9999&pid_0825#d"}};
    (void)graph.BuildCaptureGraph(false);
    ASSERT_TRUE(graph.CaptureDevice().has_value());
    EXPECT_EQ(graph.CaptureDevice()->Node, "/dev/video4");
}

TEST_F(CaptureGraphChoice, NoMatchingDeviceShowsTheCatalogText) {
    settings.CameraEntries = {{"0825", "046d"}};
    devices = {{"/dev/video0", "usb#vid_1234&pid_abcd#a"}};
    EXPECT_EQ(graph.BuildCaptureGraph(true), capture_status::Fail);
    EXPECT_FALSE(graph.CaptureDevice().has_value());
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"No pen camera"});
}

} // namespace
} // namespace brivanta
