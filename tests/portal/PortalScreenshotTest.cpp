// SPDX-License-Identifier: GPL-3.0-or-later
// The Screenshot portal client against the stand-in portal on a private bus: what each way
// a request can end gives the caller.
#include "PrivateSessionBus.h"

#include "platform/portal/PortalScreenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace brivanta {
namespace {

using testing::PrivateSessionBus;
using testing::ScreenshotPortalProcess;
using namespace std::chrono_literals;

class PortalScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "portal_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(bus_.Start()) << bus_.Error();
        bus_.UseInThisProcess();
        char dir[] = "/tmp/brivanta-portal-test.XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A 64 x 48 picture, dark blue with a red square at (10, 20)-(20, 30).
    std::string Fixture() {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(qRgb(0, 0, 80));
        for (int y = 20; y < 30; ++y)
            for (int x = 10; x < 20; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        const std::string path = dir_ + "/desktop.png";
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    PrivateSessionBus bus_;
    std::string dir_;
};

TEST_F(PortalScreenshotTest, ReadsThePictureOfTheResponseAndRemovesThePortalsFile) {
    ScreenshotPortalProcess portal(bus_.Address(), {"--image", Fixture()});
    ASSERT_TRUE(portal.Start()) << portal.Error();
    std::string why;
    auto shot = PortalScreenshot::Open(&why);
    ASSERT_TRUE(shot) << why;
    EXPECT_EQ(shot->Version(), 2u);
    for (int round = 0; round < 2; ++round) {
        const PortalScreenshotResult r = shot->Take(5s);
        ASSERT_EQ(r.Status, PortalScreenshotStatus::Taken) << r.Error;
        ASSERT_EQ(r.Image.size(), QSize(64, 48));
        EXPECT_EQ(r.Image.format(), QImage::Format_RGB32);
        EXPECT_EQ(r.Image.pixel(15, 25), qRgb(255, 0, 0));
        EXPECT_EQ(r.Image.pixel(30, 25), qRgb(0, 0, 80));
    }
    EXPECT_TRUE(QDir(QString::fromStdString(portal.PictureDir()))
                    .entryList({QStringLiteral("Screenshot-*")}, QDir::Files)
                    .isEmpty())
        << "the portal's pictures are left behind";
    // Non-interactive both times: no dialog to pick an area.
    const std::string log = portal.RequestLog();
    EXPECT_EQ(log.find("interactive=1"), std::string::npos) << log;
    EXPECT_NE(log.find("interactive=0"), std::string::npos) << log;
}

// The pen's worker threads read the screen too: a request from a thread of its own, while
// the main thread runs no event loop, gets its answer all the same.
TEST_F(PortalScreenshotTest, AnswersARequestFromAnotherThread) {
    ScreenshotPortalProcess portal(bus_.Address(), {"--image", Fixture()});
    ASSERT_TRUE(portal.Start()) << portal.Error();
    std::string why;
    auto shot = PortalScreenshot::Open(&why);
    ASSERT_TRUE(shot) << why;
    PortalScreenshotResult r;
    std::thread worker([&] { r = shot->Take(5s); });
    worker.join();
    EXPECT_EQ(r.Status, PortalScreenshotStatus::Taken) << r.Error;
    EXPECT_EQ(r.Image.size(), QSize(64, 48));
}

struct EndCase {
    const char* Name;
    std::vector<std::string> Args; // "LINK": a link to the fixture picture; "LINKTARGET": the picture
    PortalScreenshotStatus Status;
    const char* ErrorHas;
};

class PortalScreenshotEnds : public PortalScreenshotTest,
                             public ::testing::WithParamInterface<EndCase> {};

TEST_P(PortalScreenshotEnds, SaysHowTheRequestEnded) {
    const EndCase& c = GetParam();
    const std::string fixture = Fixture();
    const std::string link = dir_ + "/link.png";
    std::filesystem::create_symlink(fixture, link);
    std::vector<std::string> args;
    for (const auto& a : c.Args)
        args.push_back(a == "LINK"         ? QUrl::fromLocalFile(QString::fromStdString(link)).toString().toStdString()
                       : a == "LINKTARGET" ? QUrl::fromLocalFile(QString::fromStdString(fixture)).toString().toStdString()
                                           : a);
    ScreenshotPortalProcess portal(bus_.Address(), args);
    ASSERT_TRUE(portal.Start()) << portal.Error();
    std::string why;
    auto shot = PortalScreenshot::Open(&why);
    ASSERT_TRUE(shot) << why;
    const PortalScreenshotResult r = shot->Take(800ms);
    EXPECT_EQ(r.Status, c.Status) << PortalScreenshotStatusName(r.Status) << ": " << r.Error;
    EXPECT_TRUE(r.Image.isNull());
    EXPECT_NE(r.Error.find(c.ErrorHas), std::string::npos) << r.Error;
    // Nothing is read or removed through a link.
    EXPECT_TRUE(std::filesystem::exists(fixture));
    if (c.Status == PortalScreenshotStatus::TimedOut) {
        // The unanswered request is closed, so that the portal drops it.
        std::string log = portal.RequestLog();
        for (int i = 0; i < 100 && log.find("closed ") == std::string::npos; ++i) {
            std::this_thread::sleep_for(20ms);
            log = portal.RequestLog();
        }
        EXPECT_NE(log.find("closed brivanta_screenshot"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PortalScreenshotEnds,
    ::testing::Values(
        EndCase{"Refused", {"--respond", "1"}, PortalScreenshotStatus::Refused, "refused"},
        EndCase{"PortalFailed", {"--respond", "2"}, PortalScreenshotStatus::Failed, "response 2"},
        EndCase{"NoUri", {"--uri", ""}, PortalScreenshotStatus::Failed, "without a picture"},
        EndCase{"RemoteUri", {"--uri", "https://example.org/shot.png"}, PortalScreenshotStatus::Failed,
                "not a local file"},
        EndCase{"MissingFile", {"--uri", "file:///nonexistent/shot.png"}, PortalScreenshotStatus::Failed,
                "not a readable file"},
        EndCase{"LinkToAnotherFile", {"--uri", "LINK"}, PortalScreenshotStatus::Failed, "not a readable file"},
        EndCase{"NeverAnswers", {"--silent"}, PortalScreenshotStatus::TimedOut, "did not answer"},
        // Another program's Response on the request's path is not the portal's answer: its
        // picture is neither read nor removed.
        EndCase{"AnswerFromAnotherProgram", {"--foreign", "--uri", "LINKTARGET"}, PortalScreenshotStatus::TimedOut,
                "did not answer"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(PortalScreenshotTest, SaysSoWhenNoPortalIsOnTheBus) {
    std::string why;
    EXPECT_FALSE(PortalScreenshot::Open(&why, 2s));
    EXPECT_NE(why.find("offers no screenshot"), std::string::npos) << why;
}

} // namespace
} // namespace brivanta
