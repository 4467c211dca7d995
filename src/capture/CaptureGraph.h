#pragma once

#include "platform/VideoDevices.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

class MessageBoxes;
class TextCatalog;
struct SettingsStore;

/// Status codes of a capture-graph build; 0 means the graph runs.
namespace capture_status {
inline constexpr std::int32_t Ok = 0;
inline constexpr std::int32_t NoDevices = 1; ///< no video input device at all
inline constexpr std::int32_t Fail = static_cast<std::int32_t>(0x80004005u); ///< E_FAIL
} // namespace capture_status

/// The camera pipeline of the main dialog: chooses the configured camera and runs it.
class CaptureGraph {
public:
    using DeviceLister = std::function<std::vector<VideoInputDevice>()>;

    CaptureGraph(const SettingsStore& settings, const TextCatalog& catalog, MessageBoxes& boxes,
                 DeviceLister lister = {});

    /// Builds and runs the graph; with showErrors every failure is also a message box with
    /// the caption "Error!". Returns a capture_status code.
    std::int32_t BuildCaptureGraph(bool showErrors);

    /// The chosen camera's device, if the last build found one.
    const std::optional<VideoInputDevice>& CaptureDevice() const noexcept { return device_; }

private:
    void Fail(bool showErrors, const std::string& text);

    const SettingsStore& settings_;
    const TextCatalog& catalog_;
    MessageBoxes& boxes_;
    DeviceLister lister_;
    bool graphBuilt_ = false;
    std::optional<VideoInputDevice> device_;
};

} // namespace brivanta
