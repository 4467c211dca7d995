// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraControls.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// A setting that the worker threads poll without a lock while the main thread may reload
/// it: each value is replaced as a whole, so a reader sees the old or the new one.
template <typename T> class PolledValue {
public:
    constexpr PolledValue(T v = T{}) noexcept : value_(v) {}
    PolledValue(const PolledValue& o) noexcept : value_(o.get()) {}
    PolledValue& operator=(const PolledValue& o) noexcept {
        set(o.get());
        return *this;
    }
    PolledValue& operator=(T v) noexcept {
        set(v);
        return *this;
    }
    operator T() const noexcept { return get(); }
    T get() const noexcept { return value_.load(std::memory_order_relaxed); }
    void set(T v) noexcept { value_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

/// A camera point as stored in the settings, in pixels of the 640 x 480 frame.
struct StoredPoint {
    PolledValue<std::int32_t> x{0};
    PolledValue<std::int32_t> y{0};
};

/// One preferred camera: USB product and vendor id as written in "PID"/"VID" (up to 9 chars).
struct CameraEntry {
    std::string Pid;
    std::string Vid;
    friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

/// The in-memory copy of section "SETTING" of "Setting.ini". Written by the main thread
/// (LoadSettings), polled by the workers. The initial values are the shipped defaults.
struct SettingsStore {
    static constexpr std::size_t kMaxCameraPieces = 10; ///< pieces kept per "PID"/"VID" list
    static constexpr std::size_t kPieceLength = 9;      ///< characters kept of one piece

    std::vector<std::string> PidList;         ///< "PID" pieces, in order
    std::vector<std::string> VidList;         ///< "VID" pieces, in order
    std::vector<CameraEntry> CameraEntries;   ///< pairs by position; count = the shorter list

    PolledValue<std::int32_t> OperationMode{0};       ///< "Operation Mode": 0 toolbar, 1 mouse only
    PolledValue<std::int32_t> PenColor{0xFF0000};     ///< "Pen Color", 0x00BBGGRR
    PolledValue<std::int32_t> PenWidth{3};            ///< "Pen Width", pixels
    PolledValue<std::uint8_t> CheckEnvThreshold{150}; ///< "CheckEnv Threshold", low 8 bits
    PolledValue<std::uint8_t> Threshold{150};         ///< "Threshold", low 8 bits
    PolledValue<std::int32_t> Transparency{0};        ///< "Transparency", used as a bool
    PolledValue<std::int32_t> Side{1};                ///< "SIDE": 0 left, 1 right
    PolledValue<std::int32_t> RButtonTicks{250};      ///< "RButton Ticks", kept only
    PolledValue<bool> PenCanvasAuto{false};           ///< from "Pen Button Mode"
    PolledValue<bool> PenCanvasLayer{false};          ///< from "Pen Button Mode"
    PolledValue<std::int32_t> MouseDownMoveSpeed{10}; ///< "Mouse Down Move Speed"
    PolledValue<std::int32_t> DrawSensitivity{10};    ///< "Draw Sensitivity"
    PolledValue<std::int32_t> DrawSensitivityX{2};    ///< "Draw Sensitivity-x"
    PolledValue<std::int32_t> DrawSensitivityY{2};    ///< "Draw Sensitivity-y"
    PolledValue<std::int32_t> CalibrationShiftX{10};  ///< "Calibration Shift X", screen pixels
    PolledValue<std::int32_t> CalibrationShiftY{10};  ///< "Calibration Shift Y", screen pixels
    PolledValue<std::int32_t> CalibrationSize{16};    ///< "Calibration Size", screen pixels
    PolledValue<std::int32_t> DrawLineSmoothEnable{1}; ///< "Draw Line Smooth Enable"
    PolledValue<std::int32_t> MouseSensitivity{4};    ///< "Mouse Sensitivity", dead zone
    PolledValue<std::int32_t> JpegCompressRatio{90};  ///< "JPEG Compress Ratio"
    PolledValue<std::int32_t> Flip{0};                ///< "Flip": 0 desktop, 1 ceiling
    std::array<StoredPoint, 9> GridPoints{};          ///< "Calibration %d-x/-y", 1..9
    std::array<StoredPoint, 16> SecondaryPoints{};    ///< "Calibration_2 %d-x/-y", 1..16
    PolledValue<std::int32_t> ProjectorPosition{0};   ///< "Projector Position", 0..3
    /// "Calibration Mapping": 0 the specified mapping, 1 the precise one (calibration_mapping).
    PolledValue<std::int32_t> CalibrationMapping{0};
    /// "Calibration-Screen-x", "-y": the screen size of the stored calibration; 0 unknown.
    /// Read from the settings file only.
    PolledValue<std::int32_t> CalibrationScreenX{0};
    PolledValue<std::int32_t> CalibrationScreenY{0};
    /// "Camera Pipeline": a GStreamer description used as the camera source instead of the
    /// camera chosen by "PID"/"VID"; empty means the camera is chosen by id. Read from the
    /// settings file only (the registry fallback has no such value). Main thread only.
    std::string CameraPipeline;
    /// "Camera Control Socket": where the camera of a "Camera Pipeline" takes control
    /// requests (a Unix socket, as the simulated camera offers); empty for none. Read from the
    /// settings file only. Main thread only.
    std::string CameraControlSocket;
    /// "Screen Surface": where drawings "on the screen" go: "auto" (empty too), "root" or
    /// "overlay" (ScreenSurfaceChoice). Read from the settings file only. Main thread only.
    std::string ScreenSurface;
    /// "Monitor": the RandR monitor the program works on (a name as `xrandr --listmonitors`
    /// shows it); empty for the primary one (ChooseMonitor). Read from the settings file only.
    /// Main thread only.
    std::string Monitor;
    /// The camera control values the program sets, by control ("Camera Exposure Time" …,
    /// CameraControlKey): empty where the key is missing (or holds no number), and then the
    /// camera keeps its own value. Read from the settings file only. Main thread only.
    std::array<std::optional<std::int32_t>, kCameraControlCount> CameraControlValues{};
    /// "Display Server": "auto" (empty too), "x11" or "wayland" (DisplayServerChoice). Read
    /// from the settings file only, at start (ReadStartSettings). Main thread only.
    std::string DisplayServer;
};

/// The key in section "SETTING" of a camera control's value: "Camera Auto Exposure",
/// "Camera Exposure Time", "Camera Exposure", "Camera Auto Gain", "Camera Gain",
/// "Camera Auto White Balance", "Camera White Balance Temperature",
/// "Camera Backlight Compensation", "Camera Brightness", "Camera Power Line Frequency",
/// "Camera Auto Focus", "Camera Focus".
[[nodiscard]] std::string_view CameraControlKey(CameraControlId id) noexcept;

/// The settings that are needed before the platform is loaded, from the settings file at
/// `path` alone (a missing file gives empty values).
struct StartSettings {
    std::string DisplayServer;
    std::string Monitor;
    std::string PointerRestoreToken; ///< "Pointer Restore Token"
};
[[nodiscard]] StartSettings ReadStartSettings(const std::string& path);

/// Writes "Pointer Restore Token" (the desktop's token for a pointer permission it granted;
/// empty removes its value) into the settings file at `path`, every other line kept. Only an
/// existing file is written: a new one would turn the registry fallback off. False when the
/// file is missing or cannot be written.
[[nodiscard]] bool SavePointerRestoreToken(const std::string& path, const std::string& token);

/// Where the settings come from.
struct SettingsLocation {
    std::string IniPath;  ///< program directory + "Setting.ini"
    bool IniPresent = false; ///< the file existed at startup: read it, else the registry
    /// Copies the machine-wide "Software\Brivanta" to the user's (the common library's
    /// CopyRegistryKey); true when the user's key exists afterwards. May be empty.
    std::function<bool()> CopyMachineKey;
};

/// The values the user changes on the toolbar, which SaveSettings writes back.
struct PenSettings {
    std::int32_t PenColor = 0xFF0000; ///< 0x00BBGGRR
    std::int32_t PenWidth = 3;        ///< pixels
    bool Transparency = false;
    bool Flip = false;
};

/// Section and registry key of the settings.
inline constexpr const char* kSettingsSection = "SETTING";
inline constexpr const char* kSettingsRegistryKey = "Software\\Brivanta";

/// Fills the store from the settings file (IniPresent) or else from the user's registry key,
/// copying the machine-wide key first when the user has none. A missing value takes its
/// default; "Flip", the "Calibration_2" points and "Camera Pipeline" are not read from the
/// registry and keep their values. Always succeeds.
void LoadSettings(SettingsStore& store, const SettingsLocation& where);

/// "Pen Color" and "Pen Width" as the load takes them from a value of the settings file
/// (empty: the key is missing). Unlike the other keys, which read the leading digits of any
/// text, a value that is not a whole decimal number (blanks around an optional sign and
/// digits) or lies beyond 32 bits gives the default, and so does a colour beyond 24 bits
/// (0x00BBGGRR: 0 to 16777215): no typing slip turns the ink white or the pen one pixel thin.
[[nodiscard]] std::int32_t PenColorSetting(const std::optional<std::string>& value);
[[nodiscard]] std::int32_t PenWidthSetting(const std::optional<std::string>& value);

/// Writes "Pen Color", "Pen Width", "Transparency" and "Flip" ("%d") when IniPresent; does
/// nothing otherwise. False when the file could not be written (the reason is logged).
bool SaveSettings(const SettingsLocation& where, const PenSettings& pen);

/// Writes the camera control values that hold one ("%d") and empties the keys of those that
/// hold none (where the file has them), so that the camera keeps its own value there; every
/// other line stays.
/// Does nothing without the settings file. False when it could not be written (logged).
bool SaveCameraControlSettings(
    const SettingsLocation& where,
    const std::array<std::optional<std::int32_t>, kCameraControlCount>& values);

} // namespace brivanta
