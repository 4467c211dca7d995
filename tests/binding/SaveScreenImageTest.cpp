// SPDX-License-Identifier: GPL-3.0-or-later
#include "BindingFixture.h"

#include "shell/LibraryBinding.h"

#include <QImage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using test::BindingFixture;
using ::testing::ElementsAre;

/// Screen pixels 0x00RRGGBB: a different colour at every pixel, or a smooth gradient.
struct Screen {
    // Each channel is worked out on its own and shifted into place; in the default pattern pixel
    // (1, 1) gets red 40, green 50 and blue 7 + 13 = 20, stored as 0xFF283214. Only that pattern
    // wraps at 256. The smooth one has no modulo, so x * 4 and y * 5 must stay below 256 or they
    // carry into the next channel: at most 64 columns and 52 rows.
    Screen(int width, int height, bool smooth = false)
        : Width(width), Height(height), Pixels(std::size_t(width) * height) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Pixels[std::size_t(y) * width + x] =
                    smooth ? 0xFF000080u | std::uint32_t(x * 4) << 16 | std::uint32_t(y * 5) << 8
                           : 0xFF000000u | std::uint32_t(x * 40 % 256) << 16 |
                                 std::uint32_t(y * 50 % 256) << 8 | std::uint32_t((x * 7 + y * 13) % 256);
    }
    // Hands out the address of Pixels, so the Screen has to outlive the save that reads it. Rows
    // run from the top with a positive stride of Width * 4 bytes and no gap between them.
    ScreenBitmap Bitmap(int dpiX = 96, int dpiY = 96) const {
        return {Pixels.data(), Width, Height, std::ptrdiff_t(Width) * 4, dpiX, dpiY};
    }
    int Width, Height;
    std::vector<std::uint32_t> Pixels;
};

// --- the calls into the image table ---

struct FormatCase {
    const char* Name;
    std::int32_t Format;
    // The quality expected in the recorded SaveImage call, which differs from the 75 the test asks
    // for unless the format is JPEG.
    std::int32_t PassedQuality;
};

class SaveCallsTest : public BindingFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SaveCallsTest, PassesTheTableArgumentsAndQualityOnlyForJpeg) {
    Install("fake_nexalim_ok", "Nexalim.so");
    Install("fake_pictavo_ok", "Pictavo.so");
    LibraryBinding binding;
    ASSERT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
    // Binding the libraries may already have logged calls; the count taken here lets the check
    // look at what the save adds.
    const std::size_t before = Calls().size();

    const Screen screen(3, 2); // 9 bytes a row, padded to 12
    EXPECT_EQ(binding.SaveScreenImage(screen.Bitmap(96, 120), "/tmp/x.img", GetParam().Format, 75), 1);
    const auto calls = Calls();
    // ElementsAre fixes both order and number: the image is created, saved and then freed, with
    // nothing in between. In the first call 3, 12 and 2 are width, padded stride and height, and
    // the unequal resolutions 96 and 120 would show a swap of the two axes.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                ElementsAre("Pictavo CreateImageFromDib 6 0 3 12 2 96 120 1 1 103 0",
                            "Pictavo SaveImage /tmp/x.img " + std::to_string(GetParam().Format) + " 0 " +
                                std::to_string(GetParam().PassedQuality) + " 1 0 0",
                            "Pictavo FreeImage"));
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveCallsTest,
                         ::testing::Values(FormatCase{"Bmp", 0, -1}, FormatCase{"Jpeg", 1, 75},
                                           FormatCase{"Tiff", 2, -1}, FormatCase{"Png", 3, -1}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Three ways to have nothing to save, each answered with 0: libraries not yet bound, a default
// bitmap, and a bitmap with a valid pointer but a width of 0. The first has to run before
// BindSharedLibraries.
TEST_F(BindingFixture, EmptyBitmapOrNoImageTableSavesNothing) {
    Install("fake_nexalim_ok", "Nexalim.so");
    Install("fake_pictavo_ok", "Pictavo.so");
    LibraryBinding binding;
    const Screen screen(2, 2);
    EXPECT_EQ(binding.SaveScreenImage(screen.Bitmap(), dir_.File("a.png"), 3, 90), 0); // not bound
    ASSERT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
    // Counted after the binding, so the comparison at the end shows that the two empty bitmaps did
    // not reach the image table at all.
    const std::size_t before = Calls().size();
    EXPECT_EQ(binding.SaveScreenImage(ScreenBitmap{}, dir_.File("a.png"), 3, 90), 0);
    EXPECT_EQ(binding.SaveScreenImage({screen.Pixels.data(), 0, 2, 0, 96, 96}, dir_.File("a.png"), 3, 90), 0);
    EXPECT_EQ(Calls().size(), before);
}

// --- real files through the shipped image library ---

class RealImageTest : public BindingFixture {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can rely on
    // a bound library. Both files must be in place before the binding looks for them.
    void SetUp() override {
        InstallFile(NEXALIM_PATH, "Nexalim.so");
        InstallFile(PICTAVO_PATH, "Pictavo.so");
        ASSERT_TRUE(binding_.BindSharedLibraries(ProgramDir(), true, boxes_));
    }
    LibraryBinding binding_;
};

TEST_F(RealImageTest, LosslessFormatsKeepEveryPixel) {
    // Width 5: rows of 15 bytes padded to 16, so the padding must not leak into the picture.
    const Screen screen(5, 3);
    // Format 1, JPEG, is left out because it is lossy and could not pass an exact comparison.
    for (const auto& [format, file] : {std::pair{0, "shot.bmp"}, {2, "shot.tif"}, {3, "shot.png"}}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(binding_.SaveScreenImage(screen.Bitmap(), dir_.File(file), format, 90), 1);
        QImage saved(QString::fromStdString(dir_.File(file)));
        ASSERT_FALSE(saved.isNull());
        ASSERT_EQ(saved.size(), QSize(5, 3));
        // No two pixels of the 5 x 3 screen share a colour, so a flipped picture, swapped channels
        // or a wrong stride all show up here. The mask drops the top byte, which holds alpha and
        // not picture data.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(saved.pixel(x, y) & 0xFFFFFFu, screen.Pixels[std::size_t(y) * 5 + x] & 0xFFFFFFu)
                    << "at " << x << "," << y;
    }
}

TEST_F(RealImageTest, FilesAreOfTheChosenFormatWhateverTheirName) {
    const Screen screen(4, 4);
    // The file names carry no extension, so the format code alone can decide what is written. "II"
    // is the byte-order mark of a little-endian TIFF.
    for (const auto& [format, magic] : {std::pair<int, std::string>{0, "BM"}, {1, "\xFF\xD8"},
                                        {2, "II"}, {3, "\x89PNG"}}) {
        const std::string file = dir_.File("capture" + std::to_string(format));
        ASSERT_EQ(binding_.SaveScreenImage(screen.Bitmap(), file, format, 90), 1);
        EXPECT_EQ(dir_.Read("capture" + std::to_string(format)).substr(0, magic.size()), magic)
            << "format " << format;
    }
}

TEST_F(RealImageTest, JpegQualityReachesTheWriter) {
    // A gradient compresses with little loss, which the error bound further down needs. At 64
    // columns the red channel ends at 63 * 4 = 252, just inside a byte.
    const Screen screen(64, 48, true);
    ASSERT_EQ(binding_.SaveScreenImage(screen.Bitmap(), dir_.File("low.jpg"), 1, 10), 1);
    ASSERT_EQ(binding_.SaveScreenImage(screen.Bitmap(), dir_.File("high.jpg"), 1, 95), 1);
    EXPECT_LT(std::filesystem::file_size(dir_.File("low.jpg")), std::filesystem::file_size(dir_.File("high.jpg")));

    QImage high(QString::fromStdString(dir_.File("high.jpg")));
    ASSERT_EQ(high.size(), QSize(64, 48));
    // Lossy, but at quality 95 every channel stays near the screen's on average.
    long error = 0;
    // Sums the absolute error over 64 * 48 * 3 = 9216 channel values. The division below
    // truncates, so the test passes up to a sum of 36863, an average just under 4.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb got = high.pixel(x, y);
            const std::uint32_t want = screen.Pixels[std::size_t(y) * 64 + x];
            error += std::abs(qRed(got) - int(want >> 16 & 0xFF)) + std::abs(qGreen(got) - int(want >> 8 & 0xFF)) +
                     std::abs(qBlue(got) - int(want & 0xFF));
        }
    EXPECT_LT(error / (64 * 48 * 3), 4);
}

TEST_F(RealImageTest, ScreenResolutionIsStoredInTheFile) {
    const Screen screen(2, 2);
    ASSERT_EQ(binding_.SaveScreenImage(screen.Bitmap(144, 72), dir_.File("dpi.png"), 3, 90), 1);
    QImage saved(QString::fromStdString(dir_.File("dpi.png")));
    // PNG stores whole pixels per metre: 144 dpi is about 5669.3 and 72 dpi about 2834.6, hence
    // the tolerance of 2. Different values per axis reveal a swap.
    EXPECT_NEAR(saved.dotsPerMeterX(), 144 / 0.0254, 2);
    EXPECT_NEAR(saved.dotsPerMeterY(), 72 / 0.0254, 2);
}

TEST_F(RealImageTest, FailedSaveLeavesTheOldFileAlone) {
    const Screen screen(2, 2);
    dir_.Write("keep.png", "old contents");
    // An unknown format code writes nothing; a directory that does not exist neither. Both
    // say so, so that the capture is not taken for saved.
    EXPECT_EQ(binding_.SaveScreenImage(screen.Bitmap(), dir_.File("keep.png"), 9, 90), 0);
    EXPECT_EQ(dir_.Read("keep.png"), "old contents");
    EXPECT_EQ(binding_.SaveScreenImage(screen.Bitmap(), dir_.File("missing/x.png"), 3, 90), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing/x.png")));
}

// A disk that fills up while the capture is written: the process's file-size limit makes every
// write past `bytes` fail (EFBIG), as ENOSPC does on a full file system, whether the bytes
// would go out at a write, at the flush of a buffer or at the close.
class FullDisk {
public:
    // Lowers just the soft limit. The hard limit stays as it was, which lets the destructor raise
    // the soft one again without privileges. The limit holds for the whole process, so keep the
    // object's scope tight around the saves.
    explicit FullDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the test
    }
    ~FullDisk() {
        // The limit goes back first, while SIGXFSZ is still ignored, so no write in between can
        // end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another object's scope.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, and callers compare the names with
    // ElementsAre, which does.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(RealImageTest, AWriteThatRunsOutOfSpaceKeepsTheEarlierFileAndLeavesNothingBehind) {
    // Noise, so that every format's file is far larger than the room left.
    Screen screen(200, 150);
    // A fixed seed gives the same noise in each run. The unsigned product wraps modulo 2^32, and
    // the shift by 8 keeps the upper 24 bits, leaving the alpha byte to the constant.
    std::uint32_t seed = 12345;
    for (std::uint32_t& p : screen.Pixels)
        p = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    const auto folder = dir_.Path() / "captures";
    for (const std::int32_t format : {0, 1, 2, 3}) {
        // A room of 0 lets no byte out, while 100 and 20000 let a part of the file through before
        // the writes fail. Uncompressed, the picture needs 200 * 150 * 3 = 90000 bytes.
        for (const rlim_t room : {rlim_t{0}, rlim_t{100}, rlim_t{20000}}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", room " + std::to_string(room));
            std::filesystem::remove_all(folder);
            dir_.Write("captures/board", "the earlier capture");
            {
                // The inner block ends the limit before the folder is inspected. One save goes
                // over an existing file and one to a new name, as the two could leave different
                // remains.
                FullDisk full(room);
                EXPECT_EQ(binding_.SaveScreenImage(screen.Bitmap(), (folder / "board").string(), format, 90), 0)
                    << "a capture that was not written is not reported as saved";
                EXPECT_EQ(binding_.SaveScreenImage(screen.Bitmap(), (folder / "new").string(), format, 90), 0);
            }
            const std::string earlier = dir_.Read("captures/board");
            // Compared inside EXPECT_TRUE so that a failure prints the size; EXPECT_EQ would print
            // the bytes of a picture.
            EXPECT_TRUE(earlier == "the earlier capture") << earlier.size() << " bytes instead";
            EXPECT_THAT(FilesIn(folder), ElementsAre("board")) << "no new or half-written file is left";
        }
    }
    // With room again the same save replaces the file, which keeps its permissions.
    namespace fs = std::filesystem;
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so the check at
    // the end can tell kept permissions from default ones.
    fs::permissions(folder / "board", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(binding_.SaveScreenImage(screen.Bitmap(), (folder / "board").string(), 3, 90), 1);
    EXPECT_EQ(dir_.Read("captures/board").substr(0, 4), "\x89PNG");
    EXPECT_THAT(FilesIn(folder), ElementsAre("board"));
    EXPECT_EQ(fs::status(folder / "board").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

} // namespace
} // namespace brivanta
