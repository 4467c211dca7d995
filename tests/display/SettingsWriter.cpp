// SPDX-License-Identifier: GPL-3.0-or-later
// Writes bursts of settings into a "Setting.ini" until it is killed, as the program's
// writers do (ProfileFile, one atomic replacement a batch): every key of a batch gets the
// batch's number, so a file that was cut anywhere would show keys of different batches.
// usage: SettingsWriter PATH
#include "settings/ProfileFile.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: SettingsWriter PATH\n", stderr);
        return 2;
    }
    brivanta::ProfileFile file(argv[1]);
    for (long batch = 1;; ++batch) {
        brivanta::ProfileFile::Entries entries;
        entries.emplace_back("Burst", std::to_string(batch));
        for (int i = 1; i <= 9; ++i) {
            entries.emplace_back("Calibration " + std::to_string(i) + "-x", std::to_string(batch));
            entries.emplace_back("Calibration " + std::to_string(i) + "-y", std::to_string(batch));
        }
        if (!file.WriteStrings("SETTING", entries)) {
            std::fputs("SettingsWriter: a write failed\n", stderr);
            return 1;
        }
    }
}
