// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "platform/Log.h"
#include "settings/ProfileFile.h"
#include "settings/Registry.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brivanta {

namespace {

// Fills a SettingsStore from one of two sources, the settings file or the user's registry key, and
// writes the few values that can change back to the file. SettingsSource hides which source is in
// use, so the helpers that read ids, pen values and points are shared by ReadFromFile and
// ReadFromRegistry. LoadSettings picks the source from IniPresent, and the save functions succeed
// without writing when that flag is false. The file is read through one snapshot per load, so its
// values belong together. The Text sizes below are buffer sizes in the sense of the first one,
// with one character fewer for text.
constexpr std::size_t kIdListBuffer = 200;       // "PID"/"VID": at most 199 characters
constexpr std::size_t kCameraPipelineBuffer = 4096;
constexpr std::size_t kScreenSurfaceBuffer = 32;
constexpr std::size_t kMonitorBuffer = 256;
constexpr std::size_t kDisplayServerBuffer = 32;
// The portal's tokens are UUIDs; room for longer ones from other desktops.
constexpr std::size_t kRestoreTokenBuffer = 512;

/// Reads one value from the settings file (read once for the whole load) or from the
/// registry key, with a default.
class SettingsSource {
public:
    // Only the address is kept, here and in the constructor below. The snapshot or key has to
    // outlive this object, which holds for the callers because they build the source as a local
    // beside a parameter or variable that lives longer.
    explicit SettingsSource(const ProfileSnapshot& file) : file_(&file) {}
    explicit SettingsSource(const std::optional<RegistryKey>& key) : key_(&key) {}

    std::int32_t Int(std::string_view name, std::int32_t def) const {
        if (file_)
            return file_->GetInt(kSettingsSection, name, def);
        // The key itself may be absent, when the user has no registry key at all; then each value
        // falls to its default just as a single missing value does.
        if (*key_)
            return (*key_)->ReadNumber(name).value_or(def);
        return def;
    }

    /// "Pen Color" or "Pen Width", with their stricter reading (see PenColorSetting).
    std::int32_t Pen(std::string_view name) const {
        // Any name other than "Pen Color" is read by the rules for the width, so a further pen key
        // needs its own case here.
        const bool colour = name == "Pen Color";
        if (file_) {
            const std::optional<std::string> value = file_->FindValue(kSettingsSection, name);
            return colour ? PenColorSetting(value) : PenWidthSetting(value);
        }
        const std::optional<std::int32_t> number = *key_ ? (*key_)->ReadNumber(name) : std::nullopt;
        // The registry number is turned into decimal text so that it passes the same checks as a
        // value from the file. For example 16777216 becomes "16777216", exceeds the largest colour
        // by one and gives the default colour.
        const std::optional<std::string> value =
            number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
        return colour ? PenColorSetting(value) : PenWidthSetting(value);
    }

    std::string Text(std::string_view name, std::size_t size) const {
        if (file_)
            return file_->GetString(kSettingsSection, name, "", size);
        if (*key_)
            return (*key_)->ReadString(name, size).value_or("");
        return {};
    }

private:
    // The constructors set exactly one of these two pointers. The readers test file_ first and
    // then follow key_ without a null test, so a third constructor must keep to that.
    const ProfileSnapshot* file_ = nullptr;
    const std::optional<RegistryKey>* key_ = nullptr;
};

constexpr std::int32_t kDefaultPenColor = 0xFF0000;
constexpr std::int32_t kDefaultPenWidth = 3;
constexpr std::int64_t kLargestColour = 0xFFFFFF;

// Declared ahead of its definition because WholeNumber, which comes first, calls it.
std::string_view TrimBlanks(std::string_view s);

/// A whole decimal number (blanks, an optional sign, digits, blanks) that fits 32 bits.
std::optional<std::int32_t> WholeNumber(std::string_view text) {
    text = TrimBlanks(text);
    // Steps over one sign. If nothing follows it, i equals the length and the text is refused,
    // which covers "", "+" and "-" with one test.
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The limit is one above INT32_MAX because 2147483648 is still valid behind a minus sign;
        // without the sign, the range check after the loop refuses it.
        if (value > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (text[0] == '-')
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Common path of both pen values: a missing or blank value gives the default silently, while text
// that is no whole number or lies outside low to high gives the default and a log line. Both
// limits are inclusive. For the colour, "255" gives 255, and "12px" or "-1" gives 0xFF0000.
std::int32_t PenSetting(const std::optional<std::string>& value, std::string_view key,
                        std::int32_t def, std::int64_t low, std::int64_t high, std::string_view what) {
    if (!value || TrimBlanks(*value).empty())
        return def;
    const std::optional<std::int32_t> number = WholeNumber(*value);
    if (number && *number >= low && *number <= high)
        return *number;
    Log(logcat::Shell, "\"" + std::string(key) + "\" is \"" + *value + "\", which is not " +
                           std::string(what) + ": using " + std::to_string(def));
    return def;
}

// Drops spaces and tabs at both ends. The result is a view into the caller's characters, so it is
// valid only as long as they are; text made of blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

/// Splits a "PID"/"VID" text at commas into at most kMaxCameraPieces pieces of at most
/// kPieceLength characters; empty pieces are skipped, blanks around a piece dropped.
std::vector<std::string> SplitIdList(std::string_view text, std::string_view key) {
    std::vector<std::string> pieces;
    std::size_t ignored = 0;
    std::size_t start = 0;
    // The "<=" lets empty text pass once, as one empty piece that is skipped. After the last piece
    // end is the text's length, so start becomes one more than that and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = TrimBlanks(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty())
            continue;
        // Tested after the skip of empty pieces, so stray commas neither use up a place nor count
        // as ignored. The loop goes on past the limit only to count the surplus for the log.
        if (pieces.size() == SettingsStore::kMaxCameraPieces) {
            ++ignored;
            continue;
        }
        if (piece.size() > SettingsStore::kPieceLength)
            Log(logcat::Shell, "\"" + std::string(key) + "\" piece \"" + std::string(piece) +
                                   "\" is longer than 9 characters; only the first 9 are used");
        pieces.emplace_back(piece.substr(0, SettingsStore::kPieceLength));
    }
    if (ignored > 0)
        Log(logcat::Shell, "\"" + std::string(key) + "\" has more than 10 pieces; " +
                               std::to_string(ignored) + " ignored");
    return pieces;
}

// Rebuilds the lists and their pairs on each load. Pairing goes by position after empty pieces are
// gone, so "1,,2" with "a,b,c" gives 1/a and 2/b, and the third vendor id stays without a partner.
void ReadCameraIds(SettingsStore& store, const SettingsSource& src) {
    store.PidList = SplitIdList(src.Text("PID", kIdListBuffer), "PID");
    store.VidList = SplitIdList(src.Text("VID", kIdListBuffer), "VID");
    store.CameraEntries.clear();
    const std::size_t count = std::min(store.PidList.size(), store.VidList.size());
    for (std::size_t i = 0; i < count; ++i)
        store.CameraEntries.push_back({store.PidList[i], store.VidList[i]});
}

void DecodePenButtonMode(SettingsStore& store, std::int32_t mode) {
    switch (mode) {
    case 0:
        store.PenCanvasLayer = false;
        store.PenCanvasAuto = false;
        break;
    case 1:
        store.PenCanvasLayer = false;
        store.PenCanvasAuto = true;
        break;
    case 2:
        store.PenCanvasLayer = true;
        store.PenCanvasAuto = false;
        break;
    default: // any other value leaves both flags as they are
        break;
    }
}

/// The keys from "Pen Button Mode" to "JPEG Compress Ratio", the same in file and registry.
void ReadMiddleKeys(SettingsStore& s, const SettingsSource& src) {
    // A key missing from the source stores the default given here, also on a reload, so a value
    // loaded earlier does not survive the removal of its key. A missing "Pen Button Mode" counts
    // as mode 1 and turns PenCanvasAuto on.
    s.Transparency = src.Int("Transparency", 0);
    s.Side = src.Int("SIDE", 1);
    s.RButtonTicks = src.Int("RButton Ticks", 250);
    DecodePenButtonMode(s, src.Int("Pen Button Mode", 1));
    s.MouseDownMoveSpeed = src.Int("Mouse Down Move Speed", 10);
    s.DrawSensitivity = src.Int("Draw Sensitivity", 10);
    s.DrawSensitivityX = src.Int("Draw Sensitivity-x", 2);
    s.DrawSensitivityY = src.Int("Draw Sensitivity-y", 2);
    s.CalibrationShiftX = src.Int("Calibration Shift X", 10);
    s.CalibrationShiftY = src.Int("Calibration Shift Y", 10);
    s.CalibrationSize = src.Int("Calibration Size", 16);
    s.DrawLineSmoothEnable = src.Int("Draw Line Smooth Enable", 1);
    s.MouseSensitivity = src.Int("Mouse Sensitivity", 4);
    s.JpegCompressRatio = src.Int("JPEG Compress Ratio", 90);
}

template <std::size_t N>
void ReadPoints(std::array<StoredPoint, N>& points, const SettingsSource& src, std::string_view prefix) {
    for (std::size_t i = 0; i < N; ++i) {
        // Array index 0 belongs to number 1 in the key, so with the prefix "Calibration" the first
        // point is read from "Calibration 1-x" and "Calibration 1-y".
        const std::string name = std::string(prefix) + " " + std::to_string(i + 1);
        points[i].x = src.Int(name + "-x", 0);
        points[i].y = src.Int(name + "-y", 0);
    }
}

/// The camera control values: a key without a number in it is missing (a typo must not turn
/// into a value of 0 that darkens the camera).
void ReadCameraControls(SettingsStore& s, const ProfileSnapshot& file) {
    for (const CameraControlId id : kAllCameraControls) {
        const std::string text = file.GetString(kSettingsSection, CameraControlKey(id), "", 32);
        std::optional<std::int32_t>& value = s.CameraControlValues[Index(id)];
        if (text.find_first_of("0123456789") == std::string::npos) {
            // Only text with something other than blanks is logged. An absent or emptied key is
            // the normal way to leave a control to the camera.
            if (text.find_first_not_of(" \t") != std::string::npos)
                Log(logcat::Shell, "\"" + std::string(CameraControlKey(id)) + "\" holds no number (\"" +
                                       text + "\"); the camera keeps its own value");
            // Needed on a reload: without it a value from the previous load would stay in force
            // after its key was emptied.
            value.reset();
            continue;
        }
        value = ParseProfileInt(text);
    }
}

/// "Threshold" and "CheckEnv Threshold" keep the low 8 bits of the number (300 gives 44).
std::uint8_t LowByte(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The camera controls are read from the snapshot itself, not through src, because Int would return
// a default number and could not tell a missing key from a stored one.
void ReadFromFile(SettingsStore& s, const ProfileSnapshot& file) {
    const SettingsSource src(file);
    ReadCameraIds(s, src);
    s.OperationMode = src.Int("Operation Mode", 0);
    s.PenColor = src.Pen("Pen Color");
    s.PenWidth = src.Pen("Pen Width");
    s.CheckEnvThreshold = LowByte(src.Int("CheckEnv Threshold", 150));
    s.Threshold = LowByte(src.Int("Threshold", 150));
    ReadMiddleKeys(s, src);
    s.Flip = src.Int("Flip", 0);
    ReadPoints(s.GridPoints, src, "Calibration");
    ReadPoints(s.SecondaryPoints, src, "Calibration_2");
    s.ProjectorPosition = src.Int("Projector Position", 0);
    s.CalibrationMapping = src.Int("Calibration Mapping", 0);
    s.CalibrationScreenX = src.Int("Calibration-Screen-x", 0);
    s.CalibrationScreenY = src.Int("Calibration-Screen-y", 0);
    s.CameraPipeline = src.Text("Camera Pipeline", kCameraPipelineBuffer);
    s.CameraControlSocket = src.Text("Camera Control Socket", kCameraPipelineBuffer);
    s.ScreenSurface = src.Text("Screen Surface", kScreenSurfaceBuffer);
    s.Monitor = src.Text("Monitor", kMonitorBuffer);
    ReadCameraControls(s, file);
    s.DisplayServer = src.Text("Display Server", kDisplayServerBuffer);
}

// Reads fewer keys than ReadFromFile. Members not assigned here, such as Flip, SecondaryPoints and
// the camera pipeline, keep what the store already holds.
void ReadFromRegistry(SettingsStore& s, const std::optional<RegistryKey>& key) {
    const SettingsSource src(key);
    ReadCameraIds(s, src);
    s.OperationMode = src.Int("Operation Mode", 0);
    s.PenColor = src.Pen("Pen Color");
    s.PenWidth = src.Pen("Pen Width");
    s.Threshold = LowByte(src.Int("Threshold", 150));
    s.CheckEnvThreshold = LowByte(src.Int("CheckEnv Threshold", 150));
    ReadMiddleKeys(s, src);
    ReadPoints(s.GridPoints, src, "Calibration");
    s.ProjectorPosition = src.Int("Projector Position", 0);
    s.CalibrationMapping = src.Int("Calibration Mapping", 0);
}

} // namespace

// Loading and saving both take the key from here, so changing a string leaves values already
// stored under the old one unread. The return after the switch serves an id outside the named
// controls.
std::string_view CameraControlKey(CameraControlId id) noexcept {
    switch (id) {
    case CameraControlId::AutoExposure:
        return "Camera Auto Exposure";
    case CameraControlId::ExposureTime:
        return "Camera Exposure Time";
    case CameraControlId::Exposure:
        return "Camera Exposure";
    case CameraControlId::AutoGain:
        return "Camera Auto Gain";
    case CameraControlId::Gain:
        return "Camera Gain";
    case CameraControlId::AutoWhiteBalance:
        return "Camera Auto White Balance";
    case CameraControlId::WhiteBalanceTemperature:
        return "Camera White Balance Temperature";
    case CameraControlId::BacklightCompensation:
        return "Camera Backlight Compensation";
    case CameraControlId::Brightness:
        return "Camera Brightness";
    case CameraControlId::PowerLineFrequency:
        return "Camera Power Line Frequency";
    case CameraControlId::AutoFocus:
        return "Camera Auto Focus";
    case CameraControlId::Focus:
        return "Camera Focus";
    }
    return "Camera Control";
}

std::int32_t PenColorSetting(const std::optional<std::string>& value) {
    return PenSetting(value, "Pen Color", kDefaultPenColor, 0, kLargestColour,
                      "a colour (0 to 16777215)");
}

// The limits span all 32-bit numbers, so the range test refuses nothing here; zero and negative
// widths pass through unchanged, and only text that is no such number gives 3.
std::int32_t PenWidthSetting(const std::optional<std::string>& value) {
    return PenSetting(value, "Pen Width", kDefaultPenWidth, INT32_MIN, INT32_MAX, "a number");
}

void LoadSettings(SettingsStore& store, const SettingsLocation& where) {
    // The user's key is looked for even when the file is used: a missing one is copied from
    // the machine-wide key, as a first start of a fresh account expects.
    std::optional<RegistryKey> key = RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsRegistryKey);
    // CopyMachineKey may be empty, and calling an empty std::function throws, hence the test
    // before the call. The key is opened again only after a copy that reports success.
    if (!key && where.CopyMachineKey && where.CopyMachineKey())
        key = RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsRegistryKey);

    if (where.IniPresent)
        ReadFromFile(store, ProfileFile(where.IniPath).Load());
    else
        ReadFromRegistry(store, key ? std::optional<RegistryKey>(key->Frozen()) : std::nullopt);
}

StartSettings ReadStartSettings(const std::string& path) {
    const ProfileSnapshot file = ProfileFile(path).Load();
    const SettingsSource src(file);
    return {src.Text("Display Server", kDisplayServerBuffer), src.Text("Monitor", kMonitorBuffer),
            src.Text("Pointer Restore Token", kRestoreTokenBuffer)};
}

bool SavePointerRestoreToken(const std::string& path, const std::string& token) {
    // Checked before writing because a file created here would make IniPresent true at a later
    // start and so end the use of the registry.
    if (!ProfileFile(path).Load().Loaded()) {
        Log(logcat::Shell, "no settings file to keep the pointer permission in: the desktop asks "
                           "again at the next start");
        return false;
    }
    if (!ProfileFile(path).WriteString(kSettingsSection, "Pointer Restore Token", token)) {
        Log(logcat::Shell, "cannot keep the pointer permission in " + path);
        return false;
    }
    return true;
}

bool SaveSettings(const SettingsLocation& where, const PenSettings& pen) {
    // Having no settings file is not a failure: there is nothing to write, so the caller gets
    // true.
    if (!where.IniPresent)
        return true;
    ProfileFile file(where.IniPath);
    const bool ok = file.WriteStrings(kSettingsSection, {
                                                            {"Pen Color", std::to_string(pen.PenColor)},
                                                            {"Pen Width", std::to_string(pen.PenWidth)},
                                                            {"Transparency", pen.Transparency ? "1" : "0"},
                                                            {"Flip", pen.Flip ? "1" : "0"},
                                                        });
    if (!ok)
        Log(logcat::Shell, "cannot save the settings to " + where.IniPath);
    return ok;
}

} // namespace brivanta

namespace brivanta {

bool SaveCameraControlSettings(
    const SettingsLocation& where,
    const std::array<std::optional<std::int32_t>, kCameraControlCount>& values) {
    if (!where.IniPresent)
        return true;
    ProfileFile file(where.IniPath);
    // The snapshot shows which keys already hold text. A control without a value is written as
    // empty only where there is something to empty, so no blank keys are added to the file.
    const ProfileSnapshot now = file.Load();
    ProfileFile::Entries entries;
    for (const CameraControlId id : kAllCameraControls) {
        const std::string key(CameraControlKey(id));
        if (const std::optional<std::int32_t>& v = values[Index(id)])
            entries.emplace_back(key, std::to_string(*v));
        else if (!now.GetString(kSettingsSection, key, "", 32).empty())
            entries.emplace_back(key, "");
    }
    // With no value to store and none to clear, the file is left untouched.
    if (entries.empty())
        return true;
    const bool ok = file.WriteStrings(kSettingsSection, entries);
    if (!ok)
        Log(logcat::Shell, "cannot save the camera settings to " + where.IniPath);
    return ok;
}

} // namespace brivanta
