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

/// Writes one line about something normal that only a developer looks for (an optional
/// library not there, nothing to copy). Dropped unless the debug filter lets the category
/// through; then it goes to the sink like any other line.
void LogDebug(std::string_view category, std::string_view text);

/// Decides which categories write their debug lines. The default lets none through; the
/// program installs one that follows QT_LOGGING_RULES ("brivanta.*.debug=true").
using DebugFilter = std::function<bool(std::string_view category)>;

/// Replaces the debug filter (an empty function restores the default); returns the previous.
DebugFilter SetDebugFilter(DebugFilter filter);

} // namespace brivanta
