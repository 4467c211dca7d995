// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommonServiceTable.h"
#include "ImageFunctionTable.h"
#include "LineDrawTable.h"
#include "linedraw/LineDrawCore.h"
#include "platform/DynamicLibrary.h"
#include "platform/MessageBoxes.h"
#include "platform/ScreenBitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brivanta {

/// File names of the three libraries in the program directory.
inline constexpr const char* kCommonLibraryFile = "Nexalim.so";
inline constexpr const char* kImageLibraryFile = "Pictavo.so";
inline constexpr const char* kDrawingLibraryFile = "Smoothline.so";

/// The machine-wide registry key naming the outside libraries when there is no settings file.
inline constexpr const char* kLibrariesKeyParent = "Software\\Veltrom Corp";
inline constexpr const char* kLibrariesKeyName = "Common Files";
inline constexpr const char* kCommonLibraryValue = "Common Library";
inline constexpr const char* kImageLibraryValue = "Image Library";
/// A library path read from the registry must fit this buffer, NUL included.
inline constexpr std::size_t kLibraryPathBuffer = 260;

/// The binding messages, fixed English (not from the text catalog).
namespace binding_text {
inline constexpr std::string_view CommonPath = "Error : Common Library - Path!";
inline constexpr std::string_view CommonLoad = "Error : Common Library - Load!";
inline constexpr std::string_view CommonVersion = "Error : Common Library - Version!";
inline constexpr std::string_view ImagePath = "Error : Image Library - Path!";
inline constexpr std::string_view ImageLoad = "Error : Image Library - Load!";
inline constexpr std::string_view ImageVersion = "Error : Image Library - Version!";
inline constexpr std::string_view DrawLoad = "Error : Darw Library - Load!";
inline constexpr std::string_view DrawRegister = "Error : Draw Library - Register Failed!";
} // namespace binding_text

/// The three run-time libraries of the program, as the application object holds them. A
/// table is set only while its library is loaded and has passed its check; a library that
/// failed stays loaded without a table until UnbindLibraries. Used on the main thread; the
/// tables are only read once bound.
class LibraryBinding {
public:
    LibraryBinding() = default;
    /// Unbinds what is still bound.
    ~LibraryBinding();
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;

    /// Binds Nexalim and, only if that succeeded, Pictavo: from programDir (ending with "/")
    /// when iniPresent, else from the paths in the libraries registry key. A failure shows its
    /// message in an OK box. True only when both are bound.
    [[nodiscard]] bool BindSharedLibraries(const std::string& programDir, bool iniPresent,
                                           MessageBoxes& boxes);

    /// Binds Smoothline from programDir, asking for the table with smoothEnable ("Draw Line
    /// Smooth Enable") and calling its Register. A failure shows its message in an OK box;
    /// the program runs on without a drawing table.
    bool BindDrawingLibrary(const std::string& programDir, std::int32_t smoothEnable,
                            MessageBoxes& boxes);

    /// Releases Pictavo, Nexalim and Smoothline in that order: the release slot for a library
    /// whose table is set, then unloading. Safe to call more than once.
    void UnbindLibraries();

    /// The common library's CopyRegistryKey (root-key handles 0x80000001 / 0x80000002).
    /// False without a common table or when the destination key does not exist afterwards.
    bool CopyRegistryKey(std::uint32_t srcRoot, const std::string& srcPath, std::uint32_t dstRoot,
                         const std::string& dstPath) const;

    /// Copies the machine-wide settings key "Software\Brivanta" to the current user's.
    bool CopyMachineKey() const;

    /// Saves bitmap to path in format (0 BMP, 1 JPEG, 2 TIFF, 3 PNG) through the image table,
    /// as 24-bit bottom-up rows; jpegQuality is passed for JPEG, -1 for the others. 1 when the
    /// library's writer reports the file written; 0 for an empty bitmap, without an image
    /// table, when the library made no image of it or when its writer failed.
    int SaveScreenImage(const ScreenBitmap& bitmap, const std::string& path, std::int32_t format,
                        std::int32_t jpegQuality) const;

    const CommonServiceTable* CommonTable() const noexcept { return commonTable_; }
    const ImageFunctionTable* ImageTable() const noexcept { return imageTable_; }
    const LineDrawTable* DrawingTable() const noexcept { return drawingTable_; }
    /// The drawing table with whether it is Smoothline's built-in lines; a null table (none
    /// bound) is the program's own built-in lines.
    LineDrawing Drawing() const noexcept {
        return drawingTable_ ? LineDrawing(drawingTable_, drawingBuiltIn_) : LineDrawing();
    }
    bool CommonLoaded() const noexcept { return common_ != nullptr; }
    bool ImageLoaded() const noexcept { return image_ != nullptr; }
    bool DrawingLoaded() const noexcept { return drawing_ != nullptr; }

private:
    bool BindCommonLibrary(const std::string& programDir, bool iniPresent, MessageBoxes& boxes);
    bool BindImageLibrary(const std::string& programDir, bool iniPresent, MessageBoxes& boxes);

    std::unique_ptr<DynamicLibrary> common_;
    std::unique_ptr<DynamicLibrary> image_;
    std::unique_ptr<DynamicLibrary> drawing_;
    const CommonServiceTable* commonTable_ = nullptr;
    const ImageFunctionTable* imageTable_ = nullptr;
    const LineDrawTable* drawingTable_ = nullptr;
    bool drawingBuiltIn_ = false; // drawingTable_ is Smoothline's built-in table
};

} // namespace brivanta
