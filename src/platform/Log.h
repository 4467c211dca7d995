#pragma once

#include <functional>
#include <string_view>

namespace brivanta {

/// Logging categories, one per subsystem.
namespace logcat {
inline constexpr std::string_view Ui = "brivanta.ui";
inline constexpr std::string_view Shell = "brivanta.shell";
inline constexpr std::string_view Capture = "brivanta.capture";
inline constexpr std::string_view Tracking = "brivanta.tracking";
inline constexpr std::string_view Calibration = "brivanta.calibration";
inline constexpr std::string_view Annotation = "brivanta.annotation";
inline constexpr std::string_view Platform = "brivanta.platform";
inline constexpr std::string_view Canvas = "brivanta.canvas";
} // namespace logcat

/// Receives every log line. The default sink writes "category: text" to standard error.
using LogSink = std::function<void(std::string_view category, std::string_view text)>;

/// Writes one line. Safe to call from any thread; lines never interleave.
void Log(std::string_view category, std::string_view text);

/// Replaces the sink (an empty function restores the default); returns the previous one.
LogSink SetLogSink(LogSink sink);

} // namespace brivanta
