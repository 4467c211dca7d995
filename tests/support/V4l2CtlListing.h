// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/v4l2/FakeV4l2Camera.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brivanta::test {

/// The text of a fixture under tests/fixtures/camera/ (path relative to it).
inline std::string CameraFixture(const std::string& relative) {
    const std::string path = std::string(BRIVANTA_SOURCE_DIR) + "/tests/fixtures/camera/" + relative;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("no fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The controls of a `v4l2-ctl --list-ctrls-menus` (or `--list-ctrls`, `--all`) listing: one
/// per line with a hex id, "name 0x00980900 (int) : min=… max=… step=… default=… value=…
/// flags=…", each menu followed by its "N: text" lines. Lines of any other kind are skipped.
inline std::vector<FakeV4l2Control> ParseControlListing(const std::string& text) {
    static const std::regex control(R"(^\s*(\S+)\s+0x([0-9a-fA-F]{8})\s+\((\w+)\)\s*:\s*(.*)$)");
    static const std::regex item(R"(^\s*(-?\d+):\s+(.*?)\s*$)");
    static const std::regex field(R"((min|max|step|default|value)=(-?\d+))");
    std::vector<FakeV4l2Control> controls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, control)) {
            FakeV4l2Control c;
            c.Name = m[1];
            c.Id = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
            c.Type = m[3];
            std::string rest = m[4];
            if (const auto at = rest.find("flags="); at != std::string::npos) {
                std::istringstream flags(rest.substr(at + 6));
                std::string flag;
                while (std::getline(flags, flag, ',')) {
                    flag.erase(0, flag.find_first_not_of(' '));
                    flag.erase(flag.find_last_not_of(' ') + 1);
                    if (!flag.empty())
                        c.Flags.insert(flag);
                }
                rest = rest.substr(0, at);
            }
            for (std::sregex_iterator f(rest.begin(), rest.end(), field), end; f != end; ++f) {
                const std::string key = (*f)[1];
                const std::int64_t v = std::stoll((*f)[2]);
                if (key == "min")
                    c.Minimum = v;
                else if (key == "max")
                    c.Maximum = v;
                else if (key == "step")
                    c.Step = v;
                else if (key == "default")
                    c.Default = v;
                else
                    c.Value = v;
            }
            if (c.Type == "bool")
                c.Maximum = 1, c.Step = 1;
            // "--list-ctrls" names only the current menu item: "value=3 (Aperture Priority Mode)".
            static const std::regex current(R"(value=(-?\d+)\s+\((.*)\)\s*$)");
            std::smatch cm;
            if ((c.Type == "menu" || c.Type == "intmenu") && std::regex_search(rest, cm, current))
                c.Menu[std::stoll(cm[1])] = cm[2];
            controls.push_back(std::move(c));
            continue;
        }
        if (!controls.empty() && (controls.back().Type == "menu" || controls.back().Type == "intmenu") &&
            std::regex_match(line, m, item)) {
            std::string name = m[2];
            if (controls.back().Type == "intmenu") // "-4000 (0xfffffffffffff060)": the number
                name = name.substr(0, name.find(' '));
            controls.back().Menu[std::stoll(m[1])] = name;
        }
    }
    return controls;
}

/// The formats of a `v4l2-ctl --list-formats-ext` listing: "[0]: 'YUYV' (YUYV 4:2:2)",
/// "Size: Discrete 640x480", "Interval: Discrete 0.033s (30.000 fps)". An interval becomes
/// the fraction of its frame rate (30.000 fps: 1/30, 7.500 fps: 2/15).
inline std::vector<FakeV4l2Format> ParseFormatListing(const std::string& text) {
    static const std::regex format(R"(^\s*\[\d+\]:\s+'(.{4})'\s+\((.*)\)\s*$)");
    static const std::regex size(R"(^\s*Size:\s+Discrete\s+(\d+)x(\d+)\s*$)");
    static const std::regex interval(R"(^\s*Interval:\s+Discrete\s+\S+s\s+\(([\d.]+)\s+fps\)\s*$)");
    std::vector<FakeV4l2Format> formats;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, format)) {
            FakeV4l2Format f;
            f.FourCC = m[1];
            std::string description = m[2];
            if (const auto at = description.find(", compressed"); at != std::string::npos) {
                f.Compressed = true;
                description.erase(at);
            }
            f.Description = description;
            formats.push_back(std::move(f));
        } else if (std::regex_match(line, m, size) && !formats.empty()) {
            formats.back().Sizes.push_back(
                {static_cast<std::uint32_t>(std::stoul(m[1])), static_cast<std::uint32_t>(std::stoul(m[2])), {}});
        } else if (std::regex_match(line, m, interval) && !formats.empty() &&
                   !formats.back().Sizes.empty()) {
            const auto milliFps = static_cast<std::uint32_t>(std::lround(std::stod(m[1]) * 1000));
            const std::uint32_t g = std::gcd(1000u, milliFps);
            formats.back().Sizes.back().Intervals.emplace_back(1000u / g, milliFps / g);
        }
    }
    return formats;
}

/// A fake camera answering as the listed one: its controls from `controls` (a fixture under
/// controls/), its formats from `formats` (under formats/) when given.
inline void LoadListing(FakeV4l2Camera& camera, const std::string& controls,
                        const std::string& formats = {}) {
    if (!controls.empty())
        camera.Controls = ParseControlListing(CameraFixture("controls/" + controls));
    if (!formats.empty())
        camera.Formats = ParseFormatListing(CameraFixture("formats/" + formats));
}

} // namespace brivanta::test
