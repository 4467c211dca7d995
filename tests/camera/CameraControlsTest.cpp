// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraControlKeeper.h"
#include "platform/CameraControls.h"
#include "platform/fake/FakeCameraControls.h"
#include "platform/v4l2/CameraControlsV4l2.h"
#include "platform/v4l2/FakeV4l2Camera.h"

#include "../support/LogCapture.h"
#include "../support/V4l2CtlListing.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace brivanta {
namespace {

using Id = CameraControlId;

// The V4L2 ids as the listings print them, so that a test reads like the fixture.
constexpr std::uint32_t kAutoExposure = 0x009a0901;
constexpr std::uint32_t kExposureTime = 0x009a0902;
constexpr std::uint32_t kExposure = 0x00980911;
constexpr std::uint32_t kGain = 0x00980913;
constexpr std::uint32_t kPowerLine = 0x00980918;
constexpr std::uint32_t kBrightness = 0x00980900;
constexpr std::uint32_t kFocus = 0x009a090a;
constexpr std::uint32_t kAutoFocus = 0x009a090c;

// fake must be declared before controls, which is built from fake.Ioctl(). The listing is loaded
// in the constructor body, when controls already exists, so the controls have to be queried at the
// time of each call and not remembered from construction.
struct Camera {
    explicit Camera(const std::string& listing) { test::LoadListing(fake, listing); }
    FakeV4l2Camera fake;
    CameraControlsV4l2 controls{fake.Ioctl()};
};

// Ids that are not named keep the empty state that {} gives them. A value of 0 is a real wish:
// Gain 0 is applied, or logged when it cannot be. If an id is named twice, the later value wins.
CameraControlWishes Wishes(std::initializer_list<std::pair<Id, std::int32_t>> values) {
    CameraControlWishes w{};
    for (const auto& [id, v] : values)
        w[Index(id)] = v;
    return w;
}

// --- what the listings of real cameras become -------------------------------------------------

struct ListingCase {
    const char* name;
    const char* file;
    // In the order List() returns them, since the test compares whole vectors.
    std::vector<Id> present;
    Id probe;        // one control to look at closely
    CameraControlKind kind;
    std::int32_t min, max, step;
    // True where an automatic control currently governs the probed one, as with exposure time
    // under aperture priority.
    bool inactive;
    std::vector<std::int32_t> menu; // for a menu probe
};

class RealCameraListing : public ::testing::TestWithParam<ListingCase> {};

// Order counts as well as presence: List() has to put an auto control ahead of the value it
// governs, such as AutoExposure before ExposureTime and AutoFocus before Focus. The single Query
// is then checked against one row's range, step and state.
TEST_P(RealCameraListing, FindsItsControlsByIdWhateverTheKernelCallsThem) {
    const ListingCase& c = GetParam();
    Camera camera(c.file);
    std::vector<Id> found;
    for (const CameraControlInfo& info : camera.controls.List())
        found.push_back(info.Id);
    EXPECT_EQ(found, c.present);

    const std::optional<CameraControlInfo> probe = camera.controls.Query(c.probe);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->Kind, c.kind);
    EXPECT_EQ(probe->Minimum, c.min);
    EXPECT_EQ(probe->Maximum, c.max);
    EXPECT_EQ(probe->Step, c.step);
    EXPECT_EQ(probe->Inactive, c.inactive);
    // A menu's range can have holes. The Microdia camera reports 0 to 3 but offers 1 and 3, so the
    // items are compared and not derived from the range.
    std::vector<std::int32_t> menu;
    for (const CameraMenuItem& item : probe->Menu)
        menu.push_back(item.Value);
    EXPECT_EQ(menu, c.menu);
}

// Old kernels' names (exposure_auto, exposure_absolute, focus_auto), new ones (auto_exposure,
// exposure_time_absolute, focus_automatic_continuous), and a driver with plain exposure.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealCameraListing,
    ::testing::Values(
        ListingCase{"OldNamesMicrodia", "microdia-0c45-636b-kernel-5.15.txt",
                    {Id::AutoExposure, Id::ExposureTime, Id::Gain, Id::AutoWhiteBalance,
                     Id::WhiteBalanceTemperature, Id::BacklightCompensation, Id::Brightness,
                     Id::PowerLineFrequency, Id::AutoFocus, Id::Focus},
                    Id::AutoExposure, CameraControlKind::Menu, 0, 3, 1, false, {1, 3}},
        ListingCase{"OldNamesC920", "logitech-c920-old-names.txt",
                    {Id::AutoExposure, Id::ExposureTime, Id::Gain, Id::AutoWhiteBalance,
                     Id::WhiteBalanceTemperature, Id::BacklightCompensation, Id::Brightness,
                     Id::PowerLineFrequency, Id::AutoFocus, Id::Focus},
                    Id::Focus, CameraControlKind::Integer, 0, 250, 5, false, {}},
        ListingCase{"NewNamesC525", "logitech-c525-kernel-5.15.txt",
                    {Id::AutoExposure, Id::ExposureTime, Id::Gain, Id::AutoWhiteBalance,
                     Id::WhiteBalanceTemperature, Id::BacklightCompensation, Id::Brightness,
                     Id::PowerLineFrequency, Id::AutoFocus, Id::Focus},
                    Id::ExposureTime, CameraControlKind::Integer, 3, 2047, 1, true, {}},
        ListingCase{"NewNamesManual", "uvc-webcam-new-names-manual.txt",
                    {Id::AutoExposure, Id::ExposureTime, Id::Gain, Id::AutoWhiteBalance,
                     Id::WhiteBalanceTemperature, Id::BacklightCompensation, Id::Brightness,
                     Id::PowerLineFrequency},
                    Id::WhiteBalanceTemperature, CameraControlKind::Integer, 2800, 6500, 10, true, {}},
        ListingCase{"PlainExposure", "gspca-exposure-without-absolute.txt",
                    {Id::Exposure, Id::AutoGain, Id::Gain, Id::AutoWhiteBalance, Id::Brightness},
                    Id::Exposure, CameraControlKind::Integer, 0, 255, 1, false, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CameraControlsV4l2, ADriverWithoutTheExtendedQueryGivesTheSameControls) {
    Camera modern("microdia-0c45-636b-kernel-5.15.txt");
    Camera old("microdia-0c45-636b-kernel-5.15.txt");
    // Makes the fake turn down the newer query, so that the controls have to be found through the
    // older one.
    old.fake.ExtendedQueries = false;
    const auto a = modern.controls.List();
    const auto b = old.controls.List();
    // A fatal check, because the loop indexes b with the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Id, b[i].Id);
        EXPECT_EQ(std::tie(a[i].Minimum, a[i].Maximum, a[i].Step, a[i].Default, a[i].Inactive),
                  std::tie(b[i].Minimum, b[i].Maximum, b[i].Step, b[i].Default, b[i].Inactive));
        EXPECT_EQ(a[i].Menu, b[i].Menu);
    }
    // Comparing a with b would also pass if both had lost the menu texts, so one menu is spelled
    // out. Index 0 is auto exposure, the first control listed.
    EXPECT_EQ(b[0].Menu, (std::vector<CameraMenuItem>{{1, "Manual Mode"}, {3, "Aperture Priority Mode"}}));
}

// Set has to read the control back after writing it, because driver and firmware may each store
// something other than what was asked for.
TEST(CameraControlsV4l2, SetAnswersWithTheValueTheCameraReallyTook) {
    Camera camera("logitech-c525-kernel-5.15.txt");
    // The driver rounds to the step (5) and clamps to the range.
    EXPECT_EQ(camera.controls.Set(Id::Focus, 37).Value, 35);
    // 300 lies above the maximum of 255 and is clamped, not refused.
    EXPECT_EQ(camera.controls.Set(Id::Brightness, 300).Value, 255);
    // Firmware that keeps to its own value shows it only when read back.
    camera.fake.Sticky[kGain] = 60;
    EXPECT_EQ(camera.controls.Set(Id::Gain, 10).Value, 60);
    // The camera itself holds the rounded 35, so the answer to Set was not merely computed on the
    // program's side.
    EXPECT_EQ(camera.fake.ValueOf(kFocus), 35);
}

TEST(CameraControlsV4l2, FailuresBecomeProblemsWithTheirErrorNumber) {
    Camera camera("logitech-c525-kernel-5.15.txt");
    // This camera has ExposureTime but no plain Exposure, and the one is not taken for the other.
    // Get reports the absence as a problem, Query as an empty optional.
    EXPECT_EQ(camera.controls.Get(Id::Exposure).Problem, CameraControlProblem::Missing);
    EXPECT_FALSE(camera.controls.Query(Id::Exposure).has_value());
    // A menu value the camera does not offer (2, shutter priority, on a UVC webcam).
    EXPECT_EQ(camera.controls.Set(Id::AutoExposure, 2).Problem, CameraControlProblem::Refused);
    // FailSet maps a control id to the error number that setting it will give.
    camera.fake.FailSet[kBrightness] = EBUSY;
    const CameraControlValue busy = camera.controls.Set(Id::Brightness, 10);
    EXPECT_EQ(busy.Problem, CameraControlProblem::Busy);
    EXPECT_EQ(busy.Errno, EBUSY);
    camera.fake.RefuseInactive = true; // exposure time while aperture priority is on
    // Auto exposure is still at aperture priority here because the attempt to set it to 2 was
    // refused, so exposure time is inactive and the fake turns the value down.
    EXPECT_EQ(camera.controls.Set(Id::ExposureTime, 50).Problem, CameraControlProblem::Denied);
    camera.fake.Find(kGain)->Flags.insert("read-only");
    // The flag was added after the first calls and must show at once, which rules out a cached
    // control description.
    EXPECT_TRUE(camera.controls.Query(Id::Gain)->ReadOnly);
    // Comes last because the fake answers no request after it.
    camera.fake.Gone = true;
    EXPECT_EQ(camera.controls.Get(Id::Gain).Problem, CameraControlProblem::Gone);
}

TEST(CameraControlInfo, NearestClampsRoundsToTheStepAndPicksMenuItems) {
    CameraControlInfo focus;
    focus.Minimum = 0, focus.Maximum = 250, focus.Step = 5;
    // 37 is 2 away from 35 and 3 away from 40; for 38 it is the other way round.
    EXPECT_EQ(focus.Nearest(37), 35);
    EXPECT_EQ(focus.Nearest(38), 40);
    // Values outside the range end at its limits: -4 becomes 0 and 999 becomes 250.
    EXPECT_EQ(focus.Nearest(-4), 0);
    EXPECT_EQ(focus.Nearest(999), 250);
    CameraControlInfo odd; // a maximum off the step grid
    // Steps count from the minimum, so the valid values are 1, 5 and 9. The maximum of 10 is not
    // one of them: Nearest gives 9 and Accepts says no.
    odd.Minimum = 1, odd.Maximum = 10, odd.Step = 4;
    EXPECT_EQ(odd.Nearest(10), 9);
    EXPECT_FALSE(odd.Accepts(10));
    CameraControlInfo menu;
    menu.Kind = CameraControlKind::Menu;
    menu.Minimum = 0, menu.Maximum = 3;
    menu.Menu = {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}};
    // For a menu the offered items count, not the range: 0 lies within 0 to 3 but is not offered,
    // so the closest item, 1, is taken.
    EXPECT_EQ(menu.Nearest(0), 1);
    // 2 is equally far from 1 and 3, and the tie goes to the higher item.
    EXPECT_EQ(menu.Nearest(2), 3);
    EXPECT_FALSE(menu.Accepts(2));
}

// --- setting the program's values and giving the camera's own back ---------------------------

class KeeperOnRealCamera : public ::testing::TestWithParam<const char*> {};

// The wishes name no auto control, so Apply has to switch auto exposure to manual and autofocus
// off by itself before it writes exposure time and focus. Restore undoes this in reverse: values
// first, auto controls afterwards, since a value written under an active auto control would be
// refused.
TEST_P(KeeperOnRealCamera, SetsManualExposureFirstAndGivesEverythingBack) {
    Camera camera(GetParam());
    // Newer uvcvideo refuses a value while its auto control is on: the order must be right.
    camera.fake.RefuseInactive = true;
    // A copy of the whole control list, taken before the first change. A reference would follow
    // the changes and the comparison after Restore would prove nothing.
    const auto before = camera.fake.Controls;
    CameraControlKeeper keeper;
    keeper.Apply(camera.controls, "usb#vid_046d&pid_0826#a",
                 Wishes({{Id::ExposureTime, 50}, {Id::Gain, 0}, {Id::PowerLineFrequency, power_line::Hz50},
                         {Id::Focus, 100}}));
    EXPECT_EQ(camera.fake.ValueOf(kAutoExposure), auto_exposure::Manual);
    EXPECT_EQ(camera.fake.ValueOf(kExposureTime), 50);
    EXPECT_EQ(camera.fake.ValueOf(kGain), 0);
    EXPECT_EQ(camera.fake.ValueOf(kPowerLine), power_line::Hz50);
    // Not among the wishes: switched off because a focus value was asked for.
    EXPECT_EQ(camera.fake.ValueOf(kAutoFocus), 0);
    EXPECT_EQ(camera.fake.ValueOf(kFocus), 100);

    keeper.Restore(camera.controls);
    for (const FakeV4l2Control& c : before)
        EXPECT_EQ(camera.fake.ValueOf(c.Id), c.Value) << c.Name;
    // The values went back while their auto controls were still off, the autos last.
    ASSERT_GE(camera.fake.Sets.size(), 2u);
    // Sets holds id and value pairs in the order they were made. The size check above keeps size()
    // - 2 from wrapping around.
    EXPECT_EQ(camera.fake.Sets[camera.fake.Sets.size() - 2].first, kAutoFocus);
    EXPECT_EQ(camera.fake.Sets.back().first, kAutoExposure);
}

INSTANTIATE_TEST_SUITE_P(OldAndNewNames, KeeperOnRealCamera,
                         ::testing::Values("microdia-0c45-636b-kernel-5.15.txt",
                                           "logitech-c525-kernel-5.15.txt"));

TEST(CameraControlKeeper, MissingClampedAndRefusedControlsAreToldOnceAndTheRestIsSet) {
    test::LogCapture log;
    Camera camera("gspca-exposure-without-absolute.txt");
    // Brightness exists on this camera but every attempt to set it fails, which is a different
    // case from the missing exposure time.
    camera.fake.FailSet[kBrightness] = EINVAL;
    CameraControlKeeper keeper;
    const CameraControlWishes wishes =
        Wishes({{Id::ExposureTime, 50}, {Id::Exposure, 300}, {Id::Brightness, 10}, {Id::Gain, 12}});
    // Stands for a camera that comes back twice. Keeper, path and wishes stay the same, so each
    // message is expected once although its cause occurs three times.
    for (int reconnect = 0; reconnect < 3; ++reconnect)
        keeper.Apply(camera.controls, "usb#vid_1415&pid_2000#a", wishes);

    EXPECT_EQ(camera.fake.ValueOf(kExposure), 255); // 300 is beyond the range
    EXPECT_EQ(camera.fake.ValueOf(kGain), 12);
    // The camera does have a plain exposure control, but the exposure time wish is not passed on
    // to it.
    EXPECT_EQ(log.Count("camera exposure time: the camera has no such control"), 1u);
    EXPECT_EQ(log.Count("camera exposure: 300 is not a value of the camera (0 to 255 in steps of 1); 255 is used"), 1u);
    EXPECT_EQ(log.Count("camera brightness: setting 10 failed: the camera refused it"), 1u);
}

struct RefusalCase {
    const char* name;
    // The error number the fake returns when exposure time is set.
    int err;
    const char* text;
};

class KeeperRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(KeeperRefusal, IsLoggedWithItsReasonAndTheOtherControlsAreSet) {
    test::LogCapture log;
    Camera camera("logitech-c525-kernel-5.15.txt");
    camera.fake.FailSet[kExposureTime] = GetParam().err;
    CameraControlKeeper keeper;
    keeper.Apply(camera.controls, "c525", Wishes({{Id::ExposureTime, 50}, {Id::Brightness, 90}}));
    // The part after << runs only when the check fails, so the log is dumped just in that case.
    EXPECT_TRUE(log.Logged(std::string("camera exposure time: setting 50 failed: ") + GetParam().text))
        << (log.Dump(), "");
    // Unlike a timeout, these errors concern one control and do not end the round.
    EXPECT_EQ(camera.fake.ValueOf(kBrightness), 90);
}

INSTANTIATE_TEST_SUITE_P(Errors, KeeperRefusal,
                         ::testing::Values(RefusalCase{"Busy", EBUSY, "the camera is busy"},
                                           RefusalCase{"Invalid", EINVAL, "the camera refused it"},
                                           RefusalCase{"Denied", EACCES, "the camera does not allow it now"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CameraControlKeeper, ACameraThatStopsAnsweringGetsNoFurtherRequests) {
    Camera camera("logitech-c525-kernel-5.15.txt");
    // The keeper sets the power line frequency ahead of brightness and gain, which is not the
    // order of List(). A timeout there means the camera no longer answers, so the remaining wishes
    // are dropped instead of each waiting for its own timeout.
    camera.fake.FailSet[kPowerLine] = ETIMEDOUT;
    CameraControlKeeper keeper;
    keeper.Apply(camera.controls, "c525",
                 Wishes({{Id::PowerLineFrequency, power_line::Hz50}, {Id::Brightness, 90}, {Id::Gain, 3}}));
    // The failed request is not recorded in Sets either, so an empty list shows that nothing was
    // changed.
    EXPECT_TRUE(camera.fake.Sets.empty()); // brightness and gain come after it
}

TEST(CameraControlKeeper, AReconnectKeepsTheValuesFromBeforeTheFirstChange) {
    Camera camera("logitech-c525-kernel-5.15.txt");
    CameraControlKeeper keeper;
    const CameraControlWishes wishes = Wishes({{Id::ExposureTime, 50}});
    keeper.Apply(camera.controls, "c525", wishes);
    // Unplugged and back: the camera starts from its defaults again, here changed by hand.
    Camera back("logitech-c525-kernel-5.15.txt");
    // Differs from both the wish of 50 and the first original of 166, so that the check after
    // Restore can tell which value was remembered.
    back.fake.Find(kExposureTime)->Value = 400;
    // The same path marks it as the same camera, so the record of 166 stays and 400 is not taken
    // as a new original.
    keeper.Apply(back.controls, "c525", wishes);
    EXPECT_EQ(back.fake.ValueOf(kExposureTime), 50);
    keeper.Restore(back.controls);
    EXPECT_EQ(back.fake.ValueOf(kExposureTime), 166); // what it had before the program's first change
    EXPECT_EQ(back.fake.ValueOf(kAutoExposure), auto_exposure::AperturePriority);

    // Another camera starts a record of its own.
    keeper.Apply(back.controls, "c525", wishes);
    // The new path replaces the record: the exposure time original kept for c525 is dropped, and
    // brightness is noted with the 128 it had before being set to 3.
    keeper.Apply(camera.controls, "other", Wishes({{Id::Brightness, 3}}));
    EXPECT_FALSE(keeper.Original(Id::ExposureTime).has_value());
    EXPECT_EQ(keeper.Original(Id::Brightness), 128);
}

TEST(CameraControlKeeper, ASettingTakenAwayGivesTheCameraItsOwnValueBack) {
    Camera camera("logitech-c525-kernel-5.15.txt");
    CameraControlKeeper keeper;
    keeper.Apply(camera.controls, "c525", Wishes({{Id::ExposureTime, 50}, {Id::Brightness, 90}}));
    // Exposure time is missing from the second set of wishes, so Apply gives back its 166 along
    // with the aperture priority it had switched off. Brightness is still wished for and keeps 128
    // as its original, not the 90 set by the first round.
    keeper.Apply(camera.controls, "c525", Wishes({{Id::Brightness, 90}}));
    EXPECT_EQ(camera.fake.ValueOf(kExposureTime), 166);
    EXPECT_EQ(camera.fake.ValueOf(kAutoExposure), auto_exposure::AperturePriority);
    EXPECT_EQ(camera.fake.ValueOf(kBrightness), 90);
    EXPECT_FALSE(keeper.Original(Id::ExposureTime).has_value());
    EXPECT_EQ(keeper.Original(Id::Brightness), 128);
}

TEST(CameraControlKeeper, LeavesOutWhatTheCameraCannotDoWithoutTouchingIt) {
    test::LogCapture log;
    // Works at the level of controls, without ioctl calls, so a test can make up a camera control
    // by control.
    FakeCameraControls camera;
    CameraControlInfo autoExposure; // a camera whose exposure is automatic only
    autoExposure.Id = Id::AutoExposure;
    autoExposure.Kind = CameraControlKind::Menu;
    // One menu item and a range of 0 to 0 leave no manual setting to switch to.
    autoExposure.Minimum = 0, autoExposure.Maximum = 0;
    autoExposure.Menu = {{0, "Auto Mode"}};
    camera.Add(autoExposure, auto_exposure::Auto);
    camera.AddInteger(Id::ExposureTime, 1, 5000, 1, 300);
    camera.AddInteger(Id::Brightness, 0, 255, 1, 128);
    CameraControlInfo gain;
    gain.Id = Id::Gain, gain.Maximum = 100, gain.ReadOnly = true;
    camera.Add(gain, 40);
    CameraControlKeeper keeper;
    keeper.Apply(camera, "cam", Wishes({{Id::ExposureTime, 50}, {Id::Gain, 0}, {Id::Brightness, 100}}));
    // Exposure time is writable in itself but is not tried, since auto exposure cannot be turned
    // off. Brightness, which depends on neither, is still set.
    EXPECT_EQ(camera.Sets, (std::vector<std::pair<Id, std::int32_t>>{{Id::Brightness, 100}}));
    EXPECT_TRUE(log.Logged("camera auto exposure: the camera offers no manual setting"));
    EXPECT_TRUE(log.Logged("camera gain: the control is read-only"));
}

TEST(CameraControlKeeper, AutomaticExposureStaysAutomaticOnACameraWithOnlyAperturePriority) {
    Camera camera("uvc-webcam-new-names-manual.txt"); // in manual mode
    // Takes plain auto out of the menu, so the wish below cannot be met literally.
    camera.fake.Find(kAutoExposure)->Menu = {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}};
    CameraControlKeeper keeper;
    keeper.Apply(camera.controls, "cam", Wishes({{Id::AutoExposure, auto_exposure::Auto}}));
    // Going by the nearest menu item would turn auto, which is 0 in V4L2, into 1, the manual mode.
    // An automatic wish has to end at the automatic mode the camera does offer.
    EXPECT_EQ(camera.fake.ValueOf(kAutoExposure), auto_exposure::AperturePriority);
}

TEST(CameraControlKeeper, AnAutoControlSetOnWinsOverItsValue) {
    test::LogCapture log;
    Camera camera("logitech-c525-kernel-5.15.txt"); // in aperture priority, exposure time 166
    CameraControlKeeper keeper;
    // The two wishes contradict each other: a fixed exposure time needs manual mode. The auto
    // control wins and the time is logged as left alone, not as failed.
    keeper.Apply(camera.controls, "cam",
                 Wishes({{Id::AutoExposure, auto_exposure::AperturePriority}, {Id::ExposureTime, 50}}));
    EXPECT_EQ(camera.fake.ValueOf(kExposureTime), 166);
    EXPECT_TRUE(log.Logged("camera exposure time: left alone: auto exposure is set on as well"));
    // An unchanged control is nothing to give back.
    keeper.Apply(camera.controls, "cam", Wishes({{Id::Brightness, 128}}));
    // 128 is what the camera already had, so no original is recorded.
    EXPECT_FALSE(keeper.Original(Id::Brightness).has_value());
}

} // namespace
} // namespace brivanta
