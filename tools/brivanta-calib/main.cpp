// brivanta-calib: inspects the calibration stored in a Setting.ini.
//
// Builds the mapping exactly as the program does at startup (from the stored, already
// extrapolated points) and answers one line per camera point read on standard input.

#include "calibration/CalibrationTable.h"
#include "platform/ProgramDir.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsFileChoice.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <charconv>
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

constexpr std::string_view kSection = "SETTING";
constexpr int kExitFailure = 1; // unreadable settings, malformed input, picture not written
constexpr int kExitUsage = 2;   // bad command line
constexpr std::int32_t kMaxScreenSide = 1000000;

void PrintUsage(std::ostream& out) {
    out << "Usage: brivanta-calib [--settings FILE] [--screen WxH] [--png FILE]\n"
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
           "  --png FILE       also write a 640x480 picture of the lattice, region and zones\n"
           "  --help           print this text\n";
}

int Fail(int code, const std::string& message) {
    std::cerr << "brivanta-calib: " << message << '\n';
    return code;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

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
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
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
    if (!x || !y || !line.empty())
        return std::nullopt;
    return PixelPoint{*x, *y};
}

void ReadStoredCalibration(const brivanta::ProfileFile& file, CalibrationTable& table) {
    for (std::size_t i = 0; i < table.GridPoints.size(); ++i) {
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
    table.Targets = {file.GetInt(kSection, "Calibration Size", 16),
                     file.GetInt(kSection, "Calibration Shift X", 10),
                     file.GetInt(kSection, "Calibration Shift Y", 10)};
}

QRgb PixelColour(const CalibrationTable& table, std::int32_t x, std::int32_t y) {
    if (table.IsCalibrated(x, y)) {
        const PixelPoint p = table.Entry(x, y);
        if (p.x == brivanta::kUnknownCoordinate || p.y == brivanta::kUnknownCoordinate)
            return qRgb(200, 0, 0);
        // Screen x in red, screen y in blue: the picture shows how the mapping runs.
        auto level = [](std::int64_t v, std::int64_t extent) {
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
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            if (col < 4)
                painter.drawLine(at(col, row), at(col + 1, row));
            if (row < 4)
                painter.drawLine(at(col, row), at(col, row + 1));
        }
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            // Measured targets in yellow, derived points in cyan.
            const bool measured = (row % 2 == 0 && col % 2 == 0) || (row % 2 == 1 && col % 2 == 1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(measured ? QColor(255, 230, 0) : QColor(0, 230, 230));
            painter.drawEllipse(at(col, row), 3.0, 3.0);
        }
    painter.end();
    return image.save(QString::fromStdString(path), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> settingsPath;
    std::optional<std::pair<std::int32_t, std::int32_t>> screen;
    std::optional<std::string> pngPath;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
        const bool takesValue = arg == "--settings" || arg == "--screen" || arg == "--png";
        if (!takesValue) {
            PrintUsage(std::cerr);
            return Fail(kExitUsage, "unknown option: " + std::string(arg));
        }
        if (i + 1 >= argc)
            return Fail(kExitUsage, std::string(arg) + " needs a value");
        const std::string_view value = argv[++i];
        if (arg == "--settings") {
            settingsPath = std::string(value);
        } else if (arg == "--png") {
            pngPath = std::string(value);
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
    if (!file.Exists() || !std::ifstream(*settingsPath).good())
        return Fail(kExitFailure, "cannot read the settings file " + *settingsPath);

    CalibrationTable table;
    ReadStoredCalibration(file, table);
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
    table.BuildCalibration(false);

    if (pngPath && !WritePicture(table, *pngPath))
        return Fail(kExitFailure, "cannot write the picture " + *pngPath);

    std::string line;
    std::size_t lineNumber = 0;
    while (std::getline(std::cin, line)) {
        ++lineNumber;
        const auto point = ParsePointLine(line);
        if (!point) {
            std::cout.flush();
            return Fail(kExitFailure, "line " + std::to_string(lineNumber) +
                                          ": expected a camera point \"x y\", got \"" + line + "\"");
        }
        const auto result = table.Lookup(point->x, point->y);
        if (result.Status == brivanta::LookupStatus::Outside)
            std::cout << "outside " << table.ClassifyOutside(point->x, point->y) << '\n';
        else
            std::cout << result.Point.x << ' ' << result.Point.y << '\n';
    }
    std::cout.flush();
    if (!std::cout)
        return Fail(kExitFailure, "cannot write to standard output");
    return 0;
}
