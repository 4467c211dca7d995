// SPDX-License-Identifier: GPL-3.0-or-later
// brivanta-calib: inspects the calibration stored in a Setting.ini.
//
// Builds the mapping exactly as the program does at startup (from the stored, already
// extrapolated points) and answers one line per camera point read on standard input.

#include "calibration/CalibrationTable.h"
#include "calibration/PreciseMapping.h"
#include "platform/ProgramDir.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsFileChoice.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using brivanta::CalibrationTable;
using brivanta::PixelPoint;

// Reads a stored calibration from a settings file into one CalibrationTable and either maps points
// with it, draws it, or reports on its accuracy. main parses the options, lets
// ReadStoredCalibration fill the table, then sets the screen size and an optional mapping override
// on top of the stored values. From there it takes one of two paths: the report path leaves before
// standard input is read, while the point path calls BuildCalibration first, because the picture
// and the lookups both query the built table. The helpers get the table by const reference, and
// the error picture builds its two variants from copies. Failures go through Fail, whose return
// value becomes the exit code.
constexpr std::string_view kSection = "SETTING";
constexpr int kExitFailure = 1; // unreadable settings, malformed input, picture not written
constexpr int kExitUsage = 2;   // bad command line
// Inclusive upper limit for each screen side, applied both to --screen and to the size stored in
// the settings: 1000000 passes, 1000001 is refused.
constexpr std::int32_t kMaxScreenSide = 1000000;

void PrintUsage(std::ostream& out) {
    out << "Usage: brivanta-calib [--settings FILE] [--screen WxH] [--mapping 0|1] [--png FILE]\n"
           "       brivanta-calib --report [--settings FILE] [--screen WxH] [--png FILE]\n"
           "\n"
           "Builds the calibration stored in Setting.ini (by default the one Brivanta uses:\n"
           "next to the program, or ~/.config/brivanta/Setting.ini for an installed one)\n"
           "for a screen of W x H pixels (by default the stored\n"
           "\"Calibration-Screen-x\" and \"Calibration-Screen-y\"), then reads camera points\n"
           "\"x y\" from standard input, one per line, and prints for each line either\n"
           "  sx sy       the screen point of a calibrated camera point (-1 means unknown)\n"
           "  outside Z   the margin zone of a point outside the calibrated region:\n"
           "              0 top or bottom, 1 left band, 2 none, 3 right band\n"
           "\n"
           "  --settings FILE  the settings file to read\n"
           "  --screen WxH     the screen size to map onto, e.g. 1024x768\n"
           "  --mapping 0|1    the \"Calibration Mapping\" to build (default: the file's):\n"
           "                   0 as specified, 1 precise\n"
           "  --png FILE       also write a 640x480 picture of the lattice, region and zones\n"
           "  --report         print the calibration's own estimate of its accuracy for both\n"
           "                   mappings instead of reading points; with --png the picture shows\n"
           "                   the error: how far the specified mapping points from the precise\n"
           "                   one (black 0 to white 16 screen pixels and more), and each\n"
           "                   cell-centre target's placement error ten times enlarged (red\n"
           "                   specified, green precise)\n"
           "  --help           print this text\n";
}

// Writes the message to standard error, so it never mixes with the answers on standard output, and
// hands the code back so that callers can write "return Fail(...)".
int Fail(int code, const std::string& message) {
    std::cerr << "brivanta-calib: " << message << '\n';
    return code;
}

// Accepts a decimal integer only if it fills the whole text: "-5" parses, while "12a", " 12",
// "+12" and the empty text give nullopt. A value beyond 32 bits is refused through ec, not wrapped
// or cut.
std::optional<std::int32_t> ParseInt(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

// Splits at the first x or X and leaves the strict checking to ParseInt. "1024x768" splits at
// index 4 into 1024 and 768; in "1x2x3" the second part is "2x3", which fails. Zero and negative
// sides are refused as well.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseScreen(std::string_view text) {
    const auto sep = text.find_first_of("xX");
    if (sep == std::string_view::npos)
        return std::nullopt;
    const auto w = ParseInt(text.substr(0, sep));
    const auto h = ParseInt(text.substr(sep + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxScreenSide || *h > kMaxScreenSide)
        return std::nullopt;
    return std::pair{*w, *h};
}

// A line "x y": two decimal integers separated by blanks; blanks around them and a final
// CR are allowed, nothing else.
std::optional<PixelPoint> ParsePointLine(std::string_view line) {
    // std::getline removes only the newline, so input with CRLF line ends still carries the CR
    // here. The view is a by-value parameter, so shortening it leaves the caller's string whole
    // for its error message.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    // Takes the text up to the next blank and removes it from the line even when it is no number.
    // For "12,34" the whole text is one token, ParseInt refuses it, and the later check on x
    // rejects the line.
    auto takeNumber = [&line]() -> std::optional<std::int32_t> {
        std::size_t n = 0;
        while (n < line.size() && line[n] != ' ' && line[n] != '\t')
            ++n;
        const auto v = ParseInt(line.substr(0, n));
        line.remove_prefix(n);
        return v;
    };
    skipBlanks();
    const auto x = takeNumber();
    skipBlanks();
    const auto y = takeNumber();
    skipBlanks();
    // Text left over after the second number makes the line malformed, so "1 2 3" is refused
    // instead of being read as 1 2. An empty line fails too, because takeNumber finds no digits.
    // Negative numbers pass; whether a point lies in the camera frame is left to the table.
    if (!x || !y || !line.empty())
        return std::nullopt;
    return PixelPoint{*x, *y};
}

// Copies the stored values into the table without judging them; a missing key falls back to the
// default given here. It does not set ScreenWidth and ScreenHeight, which main must do before the
// table is built.
void ReadStoredCalibration(const brivanta::ProfileFile& file, CalibrationTable& table) {
    for (std::size_t i = 0; i < table.GridPoints.size(); ++i) {
        // Keys count from 1 and the arrays from 0: GridPoints[0] comes from "Calibration 1-x" and
        // "Calibration 1-y". The loop below shifts its index in the same way.
        const std::string n = std::to_string(i + 1);
        table.GridPoints[i] = {file.GetInt(kSection, "Calibration " + n + "-x", 0),
                               file.GetInt(kSection, "Calibration " + n + "-y", 0)};
    }
    for (std::size_t j = 0; j < table.SecondaryPoints.size(); ++j) {
        const std::string n = std::to_string(j + 1);
        table.SecondaryPoints[j] = {file.GetInt(kSection, "Calibration_2 " + n + "-x", 0),
                                    file.GetInt(kSection, "Calibration_2 " + n + "-y", 0)};
    }
    table.ProjectorPosition = file.GetInt(kSection, "Projector Position", 0);
    // Only a stored 1 selects the precise mapping; a missing key or another number gives the
    // specified one.
    table.Mapping = file.GetInt(kSection, "Calibration Mapping", 0) == 1
                        ? brivanta::calibration_mapping::Precise
                        : brivanta::calibration_mapping::Specified;
    table.CalibratedWidth = file.GetInt(kSection, "Calibration-Screen-x", 0);
    table.CalibratedHeight = file.GetInt(kSection, "Calibration-Screen-y", 0);
    table.Targets = {file.GetInt(kSection, "Calibration Size", 16),
                     file.GetInt(kSection, "Calibration Shift X", 10),
                     file.GetInt(kSection, "Calibration Shift Y", 10)};
}

// Colour of one camera pixel in the calibration picture. The table must have been built already,
// since the choice between region and margin zones rests on IsCalibrated.
QRgb PixelColour(const CalibrationTable& table, std::int32_t x, std::int32_t y) {
    if (table.IsCalibrated(x, y)) {
        const PixelPoint p = table.Entry(x, y);
        // Inside the region but without a screen point: one unknown coordinate is enough to paint
        // the pixel plain red.
        if (p.x == brivanta::kUnknownCoordinate || p.y == brivanta::kUnknownCoordinate)
            return qRgb(200, 0, 0);
        // Screen x in red, screen y in blue: the picture shows how the mapping runs.
        auto level = [](std::int64_t v, std::int64_t extent) {
            // Scales 0..extent to 40..240, so even the screen's origin stays brighter than black.
            // For v = 512 and extent = 1024 this gives 512 * 200 / 1024 = 100, plus 40 = 140.
            // Points beyond the screen edge are clamped, and the max keeps a zero extent from
            // dividing by zero.
            return static_cast<int>(std::clamp<std::int64_t>(v * 200 / std::max<std::int64_t>(extent, 1), 0, 200)) + 40;
        };
        return qRgb(level(p.x, table.ScreenWidth), 90, level(p.y, table.ScreenHeight));
    }
    switch (table.ClassifyOutside(x, y)) {
    case brivanta::outside_zone::TopOrBottom: return qRgb(30, 30, 90);
    case brivanta::outside_zone::Left: return qRgb(70, 30, 70);
    case brivanta::outside_zone::Right: return qRgb(80, 60, 20);
    default: return qRgb(0, 0, 0);
    }
}

bool WritePicture(const CalibrationTable& table, const std::string& path) {
    QImage image(brivanta::kCameraWidth, brivanta::kCameraHeight, QImage::Format_RGB32);
    for (std::int32_t y = 0; y < brivanta::kCameraHeight; ++y) {
        // Format_RGB32 stores each pixel as one 32-bit value, which is what allows the row to be
        // written directly as QRgb. Another image format would break this cast.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::int32_t x = 0; x < brivanta::kCameraWidth; ++x)
            line[x] = PixelColour(table, x, y);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    auto at = [&table](int col, int row) {
        const PixelPoint p = table.LatticePoint(col, row);
        return QPointF(p.x, p.y);
    };
    // Each node is joined only to its right and lower neighbour, so every lattice edge is drawn
    // once: 20 horizontal and 20 vertical.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            if (col < 4)
                painter.drawLine(at(col, row), at(col + 1, row));
            if (row < 4)
                painter.drawLine(at(col, row), at(col, row + 1));
        }
    // A second pass, so that the discs lie on top of the lines. Measured nodes have row and column
    // both even (9 of them) or both odd (4 cell centres); the other 12 of the 25 are derived.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            // Measured targets in yellow, derived points in cyan.
            const bool measured = (row % 2 == 0 && col % 2 == 0) || (row % 2 == 1 && col % 2 == 1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(measured ? QColor(255, 230, 0) : QColor(0, 230, 230));
            painter.drawEllipse(at(col, row), 3.0, 3.0);
        }
    // The painter must finish with the image before it is saved.
    painter.end();
    return image.save(QString::fromStdString(path), "PNG");
}

// Prints estimates for both mappings whatever table.Mapping says; that field appears only in the
// heading. main calls this on a table it has not built.
void PrintReport(const CalibrationTable& table, std::ostream& out) {
    const brivanta::CalibrationQuality q = brivanta::AssessCalibration(table);
    char line[160];
    std::snprintf(line, sizeof line, "calibration on a %d x %d screen, \"Calibration Mapping\" %d\n",
                  table.ScreenWidth, table.ScreenHeight, table.Mapping);
    out << line;
    if (!q.Valid) {
        out << "the stored points make no usable lattice\n";
        return;
    }
    std::snprintf(line, sizeof line, "the screen covers %.0f%% of the camera frame\n",
                  q.FrameShare * 100.0);
    out << line;
    out << "                 cell centres placed    interpolation over the grid\n"
           "                 mean      max          mean      max           (screen pixels)\n";
    // Fills the shared line buffer anew for each mapping. The name is padded to 16 columns so that
    // the figures stand under the headings above, so a change to one format needs the other
    // changed too.
    auto row = [&](const char* name, const brivanta::MappingQuality& m) {
        std::snprintf(line, sizeof line, "%-16s %5.1f    %5.1f        %5.1f    %5.1f\n", name,
                      m.PlacementMean, m.PlacementMax, m.FitMean, m.FitMax);
        out << line;
    };
    row("specified (0)", q.Specified);
    row("precise (1)", q.Precise);
    std::snprintf(line, sizeof line, "lens curvature of the precise mapping: %.4f\n",
                  brivanta::MakePreciseLattice(table).Lens.Kappa);
    out << line;
}

// The error picture of --report --png.
bool WriteErrorPicture(const CalibrationTable& table, const std::string& path) {
    // Two full copies that differ only in Mapping are built side by side, so the caller's const
    // table stays untouched and the same camera pixel can be looked up in both.
    CalibrationTable specified = table;
    specified.Mapping = brivanta::calibration_mapping::Specified;
    static_cast<void>(specified.BuildCalibration(false));
    CalibrationTable precise = table;
    precise.Mapping = brivanta::calibration_mapping::Precise;
    static_cast<void>(precise.BuildCalibration(false));
    QImage image(brivanta::kCameraWidth, brivanta::kCameraHeight, QImage::Format_RGB32);
    for (std::int32_t y = 0; y < brivanta::kCameraHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::int32_t x = 0; x < brivanta::kCameraWidth; ++x) {
            const auto a = specified.Lookup(x, y);
            const auto b = precise.Lookup(x, y);
            // A distance exists only where both mappings give a point. Elsewhere the specified
            // mapping alone picks the colour: dark blue if it reports the pixel as outside, red
            // otherwise, which includes pixels that only the precise mapping cannot map.
            if (a.Status != brivanta::LookupStatus::Mapped ||
                b.Status != brivanta::LookupStatus::Mapped) {
                line[x] = a.Status == brivanta::LookupStatus::Outside ? qRgb(0, 0, 60)
                                                                       : qRgb(200, 0, 0);
                continue;
            }
            const double d = std::hypot(a.Point.x - b.Point.x, a.Point.y - b.Point.y);
            // Sixteen grey levels per screen pixel of difference: 3 pixels give 48, and 16 pixels
            // give 256, clamped to 255, so larger errors all look white.
            const int v = static_cast<int>(std::clamp(d * 16.0, 0.0, 255.0));
            line[x] = qRgb(v, v, v);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const brivanta::PreciseLattice lattice = brivanta::MakePreciseLattice(table);
    const brivanta::MeasuredPoints measured = brivanta::RecoverMeasuredPoints(table);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Cells holds the four cell centres row by row, while lattice.Screen is indexed as 5 *
            // row + column, with the centres at odd rows and columns. For j = 1 and i = 0 this
            // pairs Cells[2] with Screen[16], which is row 3, column 1.
            const PixelPoint cam = measured.Cells[static_cast<std::size_t>(2 * j + i)];
            const brivanta::PlanePoint place =
                lattice.Screen[static_cast<std::size_t>(5 * (2 * j + 1) + 2 * i + 1)];
            const QPointF from(cam.x, cam.y);
            for (const auto* t : {&specified, &precise}) {
                // Looks up where this mapping sends the measured camera point; its distance from
                // the lattice's screen position is the placement error. A centre that the mapping
                // cannot place gets no arrow, only its disc.
                const auto r = t->Lookup(cam.x, cam.y);
                if (r.Status != brivanta::LookupStatus::Mapped)
                    continue;
                // Screen pixels drawn as camera pixels, ten times enlarged.
                const QPointF arrow((r.Point.x - place.x) * 10.0, (r.Point.y - place.y) * 10.0);
                painter.setPen(QPen(t == &specified ? QColor(255, 60, 60) : QColor(60, 255, 60), 2));
                painter.drawLine(from, from + arrow);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 230, 0));
            painter.drawEllipse(from, 3.0, 3.0);
        }
    painter.end();
    return image.save(QString::fromStdString(path), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> settingsPath;
    std::optional<std::pair<std::int32_t, std::int32_t>> screen;
    std::optional<std::string> pngPath;
    std::optional<std::int32_t> mapping;
    bool report = false;

    // Options are handled from left to right: a repeated one overrides the earlier, and --help
    // ends the program at once unless an earlier argument has already failed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
        if (arg == "--report") {
            report = true;
            continue;
        }
        // Options with a value are recognised before the value is fetched, so an unknown option is
        // reported as such even when it stands last. It also leaves --screen as the only case for
        // the final else below.
        const bool takesValue =
            arg == "--settings" || arg == "--screen" || arg == "--png" || arg == "--mapping";
        if (!takesValue) {
            PrintUsage(std::cerr);
            return Fail(kExitUsage, "unknown option: " + std::string(arg));
        }
        if (i + 1 >= argc)
            return Fail(kExitUsage, std::string(arg) + " needs a value");
        // The next argument is consumed whatever it looks like: "--png --report" writes to a file
        // named "--report" and does not turn the report on.
        const std::string_view value = argv[++i];
        if (arg == "--settings") {
            settingsPath = std::string(value);
        } else if (arg == "--png") {
            pngPath = std::string(value);
        } else if (arg == "--mapping") {
            if (value != "0" && value != "1")
                return Fail(kExitUsage, "bad mapping \"" + std::string(value) + "\": expected 0 or 1");
            mapping = value == "1" ? brivanta::calibration_mapping::Precise
                                   : brivanta::calibration_mapping::Specified;
        } else {
            screen = ParseScreen(value);
            if (!screen)
                return Fail(kExitUsage, "bad screen size \"" + std::string(value) +
                                            "\": expected WxH with positive W and H");
        }
    }

    if (!settingsPath) {
        const std::string dir = brivanta::ProgramDirectory();
        if (dir.empty())
            return Fail(kExitFailure, "cannot find the program directory; use --settings");
        // The same file as the program's: beside it, or the user's copy of an installed one.
        settingsPath = brivanta::LocateSettingsFile(dir).Path;
    }
    const brivanta::ProfileFile file(*settingsPath);
    // ReadStoredCalibration has a default for each key, so a file that cannot be opened is stopped
    // here rather than treated as a calibration full of defaults.
    if (!file.Exists() || !std::ifstream(*settingsPath).good())
        return Fail(kExitFailure, "cannot read the settings file " + *settingsPath);

    CalibrationTable table;
    ReadStoredCalibration(file, table);
    // The stored size matters only without --screen, so settings lacking it can still be used when
    // the option is given. It must meet the same 1 to kMaxScreenSide range that ParseScreen
    // enforces.
    if (!screen) {
        const std::int32_t w = file.GetInt(kSection, "Calibration-Screen-x", 0);
        const std::int32_t h = file.GetInt(kSection, "Calibration-Screen-y", 0);
        if (w < 1 || h < 1 || w > kMaxScreenSide || h > kMaxScreenSide)
            return Fail(kExitFailure, *settingsPath +
                                          " holds no usable \"Calibration-Screen-x\"/\"-y\"; use "
                                          "--screen WxH");
        screen = std::pair{w, h};
    }
    table.ScreenWidth = screen->first;
    table.ScreenHeight = screen->second;
    // Applied after the settings are read, since ReadStoredCalibration would otherwise overwrite
    // the choice from the command line.
    if (mapping)
        table.Mapping = *mapping;

    // Report mode ends here without touching standard input. The report is flushed before the
    // picture is attempted, so it comes out ahead of a possible picture error, and a failed write
    // to standard output still yields a failing exit code.
    if (report) {
        PrintReport(table, std::cout);
        std::cout.flush();
        if (pngPath && !WriteErrorPicture(table, *pngPath))
            return Fail(kExitFailure, "cannot write the picture " + *pngPath);
        return std::cout ? 0 : kExitFailure;
    }

    // Needs the points, screen size and mapping set above, and has to come before both
    // WritePicture and the lookups.
    table.BuildCalibration(false);

    if (pngPath && !WritePicture(table, *pngPath))
        return Fail(kExitFailure, "cannot write the picture " + *pngPath);

    std::string line;
    std::size_t lineNumber = 0;
    // The first malformed line ends the run. Its number counts from 1, and answers to the lines
    // before it have already been written.
    while (std::getline(std::cin, line)) {
        ++lineNumber;
        const auto point = ParsePointLine(line);
        if (!point) {
            // Pushes out the pending answers first, so that they precede the error message when
            // both streams go to the same place.
            std::cout.flush();
            return Fail(kExitFailure, "line " + std::to_string(lineNumber) +
                                          ": expected a camera point \"x y\", got \"" + line + "\"");
        }
        const auto result = table.Lookup(point->x, point->y);
        // Only points outside the region get a zone. Other results print their coordinates as they
        // are, so an unknown point still produces a line and the output stays in step with the
        // input.
        if (result.Status == brivanta::LookupStatus::Outside)
            std::cout << "outside " << table.ClassifyOutside(point->x, point->y) << '\n';
        else
            std::cout << result.Point.x << ' ' << result.Point.y << '\n';
    }
    // Buffered output may fail only when it is really written, for example on a full disk, so the
    // stream is flushed before its state is checked.
    std::cout.flush();
    if (!std::cout)
        return Fail(kExitFailure, "cannot write to standard output");
    return 0;
}
