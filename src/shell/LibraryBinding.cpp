// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/LibraryBinding.h"

#include "platform/Log.h"
#include "settings/Registry.h"
#include "settings/SettingsStore.h"

#include <optional>
#include <vector>

namespace brivanta {

namespace {

std::string LibrariesKeyPath() {
    return std::string(kLibrariesKeyParent) + "\\" + kLibrariesKeyName;
}

/// A library's full path from the libraries key; empty when the key or value is missing,
/// the value does not fit the path buffer, or it is not an absolute path (a bare name would
/// have the loader search its own directories for some other file).
std::optional<std::string> RegistryLibraryPath(const char* value) {
    const auto key = RegistryKey::Open(RegistryRoot::LocalMachine, LibrariesKeyPath());
    if (!key)
        return std::nullopt;
    // One more character than fits, to tell a value that fills the buffer from a longer one.
    auto path = key->ReadString(value, kLibraryPathBuffer + 1);
    // The buffer of 260 counts the NUL, so 259 characters is the longest path accepted; a longer
    // value is refused rather than opened under a shortened name. The test for empty has to stand
    // before front(), which is undefined on an empty string.
    if (!path || path->size() >= kLibraryPathBuffer || path->empty() || path->front() != '/') {
        Log(logcat::Shell, std::string("no usable \"") + value + "\" in the libraries key");
        return std::nullopt;
    }
    return path;
}

void ShowBindingError(MessageBoxes& boxes, std::string_view text) {
    Log(logcat::Shell, text);
    boxes.Show(text, {}, MessageButtons::Ok);
}

/// The steps both outside libraries share: find, load, get the table, check the version.
/// On failure lib keeps whatever was loaded and table is null.
template <typename Table, typename EntryFn> struct OutsideLibrary {
    const char* File;
    const char* RegistryValue;
    const char* Entry;
    // Handed by address to the library's own CheckVersion, which answers 0 to accept it.
    VersionRecord Version;
    std::string_view PathError;
    std::string_view LoadError;
    std::string_view VersionError;

    // Runs the steps in order and stops at the first failure, with one message per kind of
    // failure. The table is nulled before anything can fail, so a caller that ignores the result
    // still finds null after a failed bind.
    bool Bind(const std::string& programDir, bool iniPresent, MessageBoxes& boxes,
              std::unique_ptr<DynamicLibrary>& lib, const Table*& table) const {
        table = nullptr;
        // The directory and file name are simply joined: "/opt/app/" gives "/opt/app/Nexalim.so",
        // while a directory without the final slash would name another file. The registry is not
        // consulted when iniPresent is true.
        const std::optional<std::string> path =
            iniPresent ? std::optional<std::string>(programDir + File) : RegistryLibraryPath(RegistryValue);
        if (!path) {
            ShowBindingError(boxes, PathError);
            return false;
        }
        lib = OpenDynamicLibrary(*path);
        // A file that does not load, a missing entry and an entry that returns null all end as a
        // null table and share LoadError.
        const auto entry = lib ? lib->template Function<EntryFn>(Entry) : nullptr;
        table = entry ? entry() : nullptr;
        if (!table) {
            ShowBindingError(boxes, LoadError);
            return false;
        }
        // A table without the check slot cannot accept the version.
        if (!table->CheckVersion || table->CheckVersion(&Version) != 0) {
            table = nullptr;
            ShowBindingError(boxes, VersionError);
            return false;
        }
        return true;
    }
};

constexpr OutsideLibrary<CommonServiceTable, CommonServiceEntryFn> kCommon{
    kCommonLibraryFile,      kCommonLibraryValue,     kCommonServiceEntry,        kCommonLibraryVersion,
    binding_text::CommonPath, binding_text::CommonLoad, binding_text::CommonVersion};

constexpr OutsideLibrary<ImageFunctionTable, ImageTableEntryFn> kImage{
    kImageLibraryFile,       kImageLibraryValue,     kImageTableEntry,          kImageLibraryVersion,
    binding_text::ImagePath, binding_text::ImageLoad, binding_text::ImageVersion};

} // namespace

LibraryBinding::~LibraryBinding() { UnbindLibraries(); }

bool LibraryBinding::BindCommonLibrary(const std::string& programDir, bool iniPresent,
                                       MessageBoxes& boxes) {
    return kCommon.Bind(programDir, iniPresent, boxes, common_, commonTable_);
}

bool LibraryBinding::BindImageLibrary(const std::string& programDir, bool iniPresent,
                                      MessageBoxes& boxes) {
    return kImage.Bind(programDir, iniPresent, boxes, image_, imageTable_);
}

bool LibraryBinding::BindSharedLibraries(const std::string& programDir, bool iniPresent,
                                         MessageBoxes& boxes) {
    return BindCommonLibrary(programDir, iniPresent, boxes) &&
           BindImageLibrary(programDir, iniPresent, boxes);
}

bool LibraryBinding::BindDrawingLibrary(const std::string& programDir, std::int32_t smoothEnable,
                                        MessageBoxes& boxes) {
    drawingTable_ = nullptr;
    drawingBuiltIn_ = false;
    drawing_ = OpenDynamicLibrary(programDir + kDrawingLibraryFile);
    const auto entry = drawing_ ? drawing_->Function<LineDrawEntryFn>(kLineDrawEntry) : nullptr;
    const LineDrawTable* table = entry ? entry(smoothEnable) : nullptr;
    if (!table) {
        ShowBindingError(boxes, binding_text::DrawLoad);
        return false;
    }
    if (!table->Register || table->Register() == 0) {
        ShowBindingError(boxes, binding_text::DrawRegister);
        return false;
    }
    drawingTable_ = table;
    // Asked for the built-in lines, it has them; else it may have handed them out all the
    // same (no renderer to be had), which only it can tell.
    drawingBuiltIn_ = smoothEnable == 0 || RecogniseLineDrawing(table, entry).BuiltIn;
    return true;
}

void LibraryBinding::UnbindLibraries() {
    // The release slot is code inside the library, so it has to run before reset unloads it, and
    // the table pointer must not outlive the library either. Afterwards the library pointer is
    // null, which is why a second call, such as the destructor's, passes over the block.
    if (image_) {
        if (imageTable_ && imageTable_->Shutdown)
            imageTable_->Shutdown();
        imageTable_ = nullptr;
        image_.reset();
    }
    if (common_) {
        if (commonTable_ && commonTable_->Shutdown)
            commonTable_->Shutdown();
        commonTable_ = nullptr;
        common_.reset();
    }
    if (drawing_) {
        if (drawingTable_ && drawingTable_->Unregister)
            drawingTable_->Unregister();
        drawingTable_ = nullptr;
        drawing_.reset();
    }
}

bool LibraryBinding::CopyRegistryKey(std::uint32_t srcRoot, const std::string& srcPath,
                                     std::uint32_t dstRoot, const std::string& dstPath) const {
    if (!commonTable_ || !commonTable_->CopyRegistryKey)
        return false;
    return commonTable_->CopyRegistryKey(srcRoot, srcPath.c_str(), dstRoot, dstPath.c_str()) != 0;
}

bool LibraryBinding::CopyMachineKey() const {
    return CopyRegistryKey(kHkeyLocalMachine, kSettingsRegistryKey, kHkeyCurrentUser,
                           kSettingsRegistryKey);
}

int LibraryBinding::SaveScreenImage(const ScreenBitmap& bitmap, const std::string& path,
                                    std::int32_t format, std::int32_t jpegQuality) const {
    if (bitmap.Empty())
        return 0;
    const ImageFunctionTable* table = imageTable_;
    // All three slots are tested before any work, because an image once created must also be saved
    // and freed through the same table.
    if (!table || !table->CreateImageFromDib || !table->SaveImage || !table->FreeImage) {
        Log(logcat::Shell, "no image library to save " + path);
        return 0;
    }

    // 24-bit rows, bottom row first, blue-green-red, each padded to a multiple of 4 bytes.
    const std::size_t width = static_cast<std::size_t>(bitmap.Width);
    const std::size_t height = static_cast<std::size_t>(bitmap.Height);
    // Width 5 needs 15 bytes and (15 + 3) / 4 * 4 makes 16; width 4 needs 12 and stays at 12.
    const std::size_t rowSize = (width * 3 + 3) / 4 * 4;
    // The zero fill also sets the padding bytes, which the loop below does not write.
    std::vector<unsigned char> rows(rowSize * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        // With height 3, row y = 0 lands in the last stored row (2) and y = 2 in the first (0).
        unsigned char* dst = rows.data() + (height - 1 - y) * rowSize;
        for (std::size_t x = 0; x < width; ++x) {
            // The lowest byte goes first: 0x00112233 is stored as 33, 22, 11, and the top byte is
            // dropped.
            const std::uint32_t p = bitmap.At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            *dst++ = static_cast<unsigned char>(p);
            *dst++ = static_cast<unsigned char>(p >> 8);
            *dst++ = static_cast<unsigned char>(p >> 16);
        }
    }

    const ImageHandle image = table->CreateImageFromDib(
        rows.data(), kImagePixelsDib24, 0, bitmap.Width, static_cast<std::int32_t>(rowSize),
        bitmap.Height, bitmap.DpiX, bitmap.DpiY, 1, 1, bitmap.DpiX | 7, 0);
    if (!image) {
        Log(logcat::Shell, "the image library made no image for " + path);
        return 0;
    }
    const std::int32_t quality[2] = {
        0, format == static_cast<std::int32_t>(ImageFormat::Jpeg) ? jpegQuality : kImageNoQuality};
    // The writer's answer counts: a capture that was not written must not pass for saved.
    const bool written = table->SaveImage(path.c_str(), format, quality, image, 0, 0) != 0;
    if (!written)
        Log(logcat::Shell, "the image library did not write " + path);
    // Freed whether or not the write succeeded; the earlier returns leave before an image exists.
    table->FreeImage(image);
    return written ? 1 : 0;
}

} // namespace brivanta
