// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the toolbar window and the screen commands use of the program around them. The
// program's composition fills it in; everything it names outlives the windows that hold it.
#include "annotation/ToolbarModel.h"
#include "platform/PlatformServices.h"
#include "platform/ScreenBitmap.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"
#include "tracking/ModeFlags.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brivanta {

struct AnnotationContext {
    /// What the toolbar shows and the frame handlers read of it.
    ToolbarModel& ToolbarState;
    SettingsStore& Settings;
    const TextCatalog& Catalog;
    PlatformServices& Platform;
    /// The tracking activity flags (the hand-over block of the screen commands).
    std::shared_ptr<ModeFlags> Flags;
    /// `ModalActive`: a popup, a dialog or a message box is on the screen.
    std::atomic<bool>& ModalActive;
    /// The program directory, ending with "/", and the settings file.
    const std::string& ProgramDir;
    const std::string& SettingsPath;
    /// The image library's capture save: 1 when the file was written.
    std::function<int(const ScreenBitmap& bitmap, const std::string& path, std::int32_t format,
                      std::int32_t quality)>
        SaveScreenImage;
};

} // namespace brivanta
