// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/CameraModel.h"
#include "pensim/FrameRenderer.h"
#include "pensim/ScreenView.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivanta::pensim {

/// What pensim was asked to do, from its command line.
struct PensimOptions {
    enum class Mode {
        Run,         ///< write frames
        CameraPoint, ///< print the camera point of `queryPoint`
        Lattice,     ///< print the stored points of a perfect calibration
        Help,        ///< print the usage
    };

    Mode mode = Mode::Run;
    PointF queryPoint;
    CameraSettings camera;
    RenderSettings render;
    std::string output; ///< empty: standard output
    bool makeFifo = false;
    double fps = 30.0;           ///< 0: as fast as the reader takes them
    std::string script;          ///< empty or "-": standard input, read while frames stream
    bool loop = false;           ///< replay a script file from the top at its end
    std::int64_t finalHold = 30; ///< frames of the last state written after standard input ends
    /// The camera looks at the real X screen ($DISPLAY) and photographs it in every frame.
    bool seeScreen = false;
    /// How bright that screen and the room are at the reference exposure.
    ScreenLight screenLight;
    /// The pen's light against the default pen's (1).
    double penPower = 1.0;
    /// Path of the control socket that sets exposure and gain; empty for none.
    std::string controlSocket;
};

struct OptionsResult {
    std::optional<PensimOptions> options;
    std::string error; ///< why the command line was refused
};

/// A named camera that is not ideal, for judging the mapping on more than one camera.
struct CameraPreset {
    const char* name;
    const char* what;
    std::optional<std::array<PointF, 4>> corners; ///< empty: the default keystone
    double k1;
    double rotationDegrees;
    double jitter;
};

/// Every camera "--camera NAME" knows, in the order "--help" lists them.
[[nodiscard]] std::span<const CameraPreset> CameraPresets();
[[nodiscard]] std::string CameraPresetNames();
/// Sets the camera and render options of preset `name` (and sub-pixel drawing); false for an
/// unknown name.
bool ApplyCameraPreset(std::string_view name, PensimOptions& o);

/// Parses the arguments after the program name. Options take their value as the next
/// argument or after '=' ("--fps 25", "--fps=25").
[[nodiscard]] OptionsResult ParsePensimOptions(std::span<const std::string_view> args);

/// The text of "pensim --help".
[[nodiscard]] std::string PensimUsage();

} // namespace brivanta::pensim
