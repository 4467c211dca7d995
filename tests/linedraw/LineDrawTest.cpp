// SPDX-License-Identifier: GPL-3.0-or-later
#include "linedraw/LineDrawCore.h"
#include "platform/RasterDeviceContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brivanta {
namespace {

// --- the built-in table ---

class BuiltInTableTest : public ::testing::Test {
protected:
    // The frame buffer starts as 16 × 16 white, opaque pixels, and its rows are 16 * 4 = 64 bytes
    // apart. The pen colour keeps red in its low byte, so 0x000000FF draws pixels of 0xFFFF0000.
    BuiltInTableTest() : pixels_(16 * 16, 0xFFFFFFFFu), dc_({pixels_.data(), 16, 16, 16 * 4}) {
        dc_.SelectPen({0x000000FF, 1});
    }
    // Counts the pixels that are no longer pure white, so a pixel a test has recoloured itself
    // counts as well as a drawn one.
    std::size_t Changed() const {
        std::size_t n = 0;
        for (auto p : pixels_)
            n += p != 0xFFFFFFFFu;
        return n;
    }
    // Rows lie one after another, 16 pixels each, so (1, 2) is element 33. Nothing checks the
    // range: both coordinates must be 0 to 15.
    std::uint32_t At(int x, int y) const { return pixels_[std::size_t(y) * 16 + x]; }

    // Must stay declared before dc_: members are built in this order, and dc_ is given a pointer
    // into this buffer. Resizing the vector would leave dc_ drawing through a stale pointer.
    std::vector<std::uint32_t> pixels_;
    RasterDeviceContext dc_;
    const LineDrawTable* table_ = BuiltInLineDrawTable();
};

// The pointer must be the same after Unregister, since callers may hold on to it and compare
// tables by address.
TEST_F(BuiltInTableTest, RegistersAndIsOneStaticTable) {
    EXPECT_EQ(table_->Register(), 1);
    table_->Unregister();
    EXPECT_EQ(BuiltInLineDrawTable(), table_);
}

// The step from (10, 10) to (11, 11) covers two pixels with its end and one without it. The
// current position still moves to the end point, although that pixel stays white.
TEST_F(BuiltInTableTest, DrawLineLeavesOutTheEndPixel) {
    const LinePoint from{10, 10}, to{11, 11};
    EXPECT_EQ(table_->DrawLine(&dc_, &from, &to), 1);
    EXPECT_EQ(Changed(), 1u);
    EXPECT_EQ(At(10, 10), 0xFFFF0000u); // red pen
    EXPECT_EQ(dc_.CurrentPosition(), (DevicePoint{11, 11}));
}

TEST_F(BuiltInTableTest, DrawPolylineUsesTheSelectedRasterOperation) {
    dc_.SelectPen({0x0000FFFF, 1});
    dc_.SetRop2(RasterOp::MaskPen);
    // MaskPen ANDs pen and pixel, which white alone could not show. Yellow 0xFFFF00 over 0x8080FF
    // leaves 0x808000, while over white it stays 0xFFFF00.
    pixels_[2 * 16 + 1] = 0xFF8080FFu;
    const LinePoint points[] = {{1, 2}, {5, 2}, {5, 6}};
    EXPECT_EQ(table_->DrawPolyline(&dc_, points, 3), 1);
    EXPECT_EQ(At(1, 2), 0xFF808000u);
    EXPECT_EQ(At(5, 5), 0xFFFFFF00u);
    EXPECT_EQ(At(5, 6), 0xFFFFFFFFu);
    // Each segment leaves out its own end: x = 1 to 4 on row 2, then y = 2 to 5 in column 5, 4 + 4
    // = 8 pixels. The corner (5, 2) is drawn as the start of the second segment, and the preset
    // pixel at (1, 2) is among the eight.
    EXPECT_EQ(Changed(), 8u);
    EXPECT_EQ(dc_.Rop2(), RasterOp::MaskPen);
}

// Too few points still count as success, so the return value is 1. With a negative count the null
// pointer must not be read.
TEST_F(BuiltInTableTest, DrawPolylineBelowTwoPointsDrawsNothing) {
    const LinePoint points[] = {{1, 1}, {8, 8}};
    EXPECT_EQ(table_->DrawPolyline(&dc_, points, 1), 1);
    EXPECT_EQ(table_->DrawPolyline(&dc_, points, 0), 1);
    EXPECT_EQ(table_->DrawPolyline(&dc_, nullptr, -3), 1);
    EXPECT_EQ(Changed(), 0u);
}

// --- the renderer search ---

enum class Entry { None, File, Directory };
// What lies beside Smoothline under the renderer's name: no file, a library that returns a table,
// one without the expected entry, or one whose entry returns null.
enum class Renderer { None, Good, NoEntry, Null };
// Null is kept apart from BuiltIn because a null from the renderer is handed on and not replaced
// by the built-in table.
enum class Result { BuiltIn, Renderer, Null };

struct SearchCase {
    const char* Name;
    Entry InSystem;   ///< what carries the runtime's name in the system directory
    Entry BesideSelf; ///< ... and next to Smoothline
    Renderer Antialias;
    Result Expected;
    // Whether the renderer stays loaded after the choice. This is separate from Expected: a
    // renderer that returned null is still kept.
    bool RendererKept;
};

class RendererSearchTest : public ::testing::TestWithParam<SearchCase> {
protected:
    // Creates the directory even for Entry::None, because the test later copies the renderer into
    // it. Entry::Directory puts a directory under the runtime's name, to show that a matching name
    // is not enough.
    static void Place(const std::filesystem::path& dir, Entry e) {
        std::filesystem::create_directories(dir);
        if (e == Entry::File)
            std::ofstream(dir / kAntialiasRuntimeFile) << "stand-in";
        else if (e == Entry::Directory)
            std::filesystem::create_directories(dir / kAntialiasRuntimeFile);
    }
    static const char* RendererName(Renderer r) {
        switch (r) {
        case Renderer::Good: return "test_renderer_good.so";
        case Renderer::NoEntry: return "test_renderer_noentry.so";
        case Renderer::Null: return "test_renderer_null.so";
        case Renderer::None: break;
        }
        return nullptr;
    }
    test::TempDir dir_;
};

TEST_P(RendererSearchTest, ChoosesTheTable) {
    const SearchCase& c = GetParam();
    const auto system = dir_.Path() / "system";
    const auto own = dir_.Path() / "program";
    Place(system, c.InSystem);
    Place(own, c.BesideSelf);
    const std::string rendererPath = (own / kRendererFile).string();
    if (const char* name = RendererName(c.Antialias))
        std::filesystem::copy_file(std::string(LINEDRAW_FAKE_DIR) + "/" + name, rendererPath);

    std::unique_ptr<DynamicLibrary> renderer;
    // The system directory is passed with its trailing slash. The second path names a
    // Smoothline.so that does not exist here; its directory is what leads to the renderer.
    const LineDrawTable* table =
        SelectLineDrawTable(1, {system.string() + "/", (own / "Smoothline.so").string()}, renderer);
    switch (c.Expected) {
    case Result::BuiltIn: EXPECT_EQ(table, BuiltInLineDrawTable()); break;
    case Result::Null: EXPECT_EQ(table, nullptr); break;
    case Result::Renderer:
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->Register(), 42);
        break;
    }
    EXPECT_EQ(renderer != nullptr, c.RendererKept);
    // Asks the loader as well as the handle, so a rejected renderer that was left loaded would be
    // noticed even though the handle is null.
    EXPECT_EQ(IsDynamicLibraryLoaded(rendererPath), c.RendererKept);
    // Drops the handle and with it the library. A renderer's table lies inside that library, so
    // `table` must not be used from here on.
    renderer.reset();
    EXPECT_FALSE(IsDynamicLibraryLoaded(rendererPath));
}

// The runtime must be a regular file in one of the two directories before a renderer is tried:
// RuntimeNowhere has a good renderer and still gets the built-in table with nothing loaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, RendererSearchTest,
    ::testing::Values(
        SearchCase{"RuntimeInSystemButNoRenderer", Entry::File, Entry::None, Renderer::None, Result::BuiltIn, false},
        SearchCase{"RuntimeInSystemAndRenderer", Entry::File, Entry::None, Renderer::Good, Result::Renderer, true},
        SearchCase{"RuntimeOnlyBesideSelf", Entry::None, Entry::File, Renderer::Good, Result::Renderer, true},
        SearchCase{"RuntimeNowhere", Entry::None, Entry::None, Renderer::Good, Result::BuiltIn, false},
        SearchCase{"DirectoriesNamedLikeTheRuntime", Entry::Directory, Entry::Directory, Renderer::Good, Result::BuiltIn, false},
        SearchCase{"SystemDirectoryEntryFallsBackBesideSelf", Entry::Directory, Entry::File, Renderer::Good, Result::Renderer, true},
        SearchCase{"RendererWithoutEntryIsUnloaded", Entry::File, Entry::None, Renderer::NoEntry, Result::BuiltIn, false},
        SearchCase{"RendererReturningNull", Entry::File, Entry::None, Renderer::Null, Result::Null, true}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(RendererSearch, DisabledOrUnusableOwnPathGivesTheBuiltInTable) {
    test::TempDir dir;
    // One directory serves as both system and program directory and holds the runtime and a good
    // renderer, so a built-in result below comes from the enable value or the own path.
    dir.Write("libQt6Gui.so.6", "stand-in");
    std::filesystem::copy_file(std::string(LINEDRAW_FAKE_DIR) + "/test_renderer_good.so", dir.File("Antialias.so"));
    const std::string system = dir.Path().string() + "/";
    std::unique_ptr<DynamicLibrary> renderer;

    EXPECT_EQ(SelectLineDrawTable(0, {system, dir.File("Smoothline.so")}, renderer), BuiltInLineDrawTable());
    EXPECT_FALSE(IsDynamicLibraryLoaded(dir.File("Antialias.so"))) << "enable 0 looks at no file";
    // A bare file name has no directory part to search beside, and the next path is 261 characters
    // long. Both give the built-in table.
    EXPECT_EQ(SelectLineDrawTable(1, {system, "Smoothline.so"}, renderer), BuiltInLineDrawTable());
    EXPECT_EQ(SelectLineDrawTable(1, {system, "/" + std::string(260, 's')}, renderer), BuiltInLineDrawTable());
    EXPECT_FALSE(renderer);
}

// --- the exported entry of Smoothline.so ---

TEST(SmoothlineLibrary, ForwardsToTheRendererBesideItAndUnloadsItWithItself) {
    test::TempDir dir;
    std::filesystem::copy_file(SMOOTHLINE_PATH, dir.File("Smoothline.so"));
    std::filesystem::copy_file(std::string(LINEDRAW_FAKE_DIR) + "/test_renderer_good.so", dir.File("Antialias.so"));
    dir.Write("libQt6Gui.so.6", "stand-in"); // whatever the system directory holds

    auto smoothline = OpenDynamicLibrary(dir.File("Smoothline.so"));
    ASSERT_TRUE(smoothline);
    const auto entry = smoothline->Function<LineDrawEntryFn>(kLineDrawEntry);
    ASSERT_TRUE(entry);
    // Enable 0 is asked first, while nothing has loaded the renderer yet; after entry(1) the check
    // that it is not loaded would fail.
    const LineDrawTable* builtIn = entry(0);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->Register(), 1);
    EXPECT_FALSE(IsDynamicLibraryLoaded(dir.File("Antialias.so")));

    const LineDrawTable* smooth = entry(1);
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->Register(), 42);
    EXPECT_TRUE(IsDynamicLibraryLoaded(dir.File("Antialias.so")));
    EXPECT_FALSE(RecogniseLineDrawing(smooth, entry).BuiltIn) << "the renderer's lines";
    EXPECT_TRUE(RecogniseLineDrawing(builtIn, entry).BuiltIn);

    // Smoothline holds the renderer, so both go together. `entry`, `builtIn` and `smooth` point
    // into unloaded code afterwards, which is why the last checks use file paths.
    smoothline.reset();
    EXPECT_FALSE(IsDynamicLibraryLoaded(dir.File("Smoothline.so")));
    EXPECT_FALSE(IsDynamicLibraryLoaded(dir.File("Antialias.so")));
}

TEST(SmoothlineLibrary, WithoutRendererHandsOutItsBuiltInTable) {
    // With a renderer in that directory, entry(1) could rightly return another table than
    // entry(0), so the comparison below would mean nothing.
    if (std::filesystem::exists(std::filesystem::path(SMOOTHLINE_PATH).parent_path() / kRendererFile))
        GTEST_SKIP() << "a renderer is shipped next to Smoothline";
    auto smoothline = OpenDynamicLibrary(SMOOTHLINE_PATH);
    ASSERT_TRUE(smoothline);
    const auto entry = smoothline->Function<LineDrawEntryFn>(kLineDrawEntry);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry(1), entry(0)); // no "Antialias.so" in the program directory
    EXPECT_TRUE(RecogniseLineDrawing(entry(1), entry).BuiltIn);
    EXPECT_NE(entry(1), BuiltInLineDrawTable()) << "its own copy of the built-in lines";
    EXPECT_EQ(smoothline->Symbol("BuiltInLineDrawTable"), nullptr) << "only the entry is exported";
}

} // namespace
} // namespace brivanta
