// SPDX-License-Identifier: GPL-3.0-or-later
// The language files on arbitrary bytes: the index of Language.ini, the chosen file and the
// locale name; the choice always stays inside the language folder and every text read is
// no longer than its buffer.
#include "FuzzSupport.h"

#include "platform/fake/RecordingMessageBoxes.h"
#include "platform/Log.h"
#include "settings/TextCatalog.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brivanta::SetLogSink([](std::string_view, std::string_view) {}); // quiet
    std::filesystem::create_directories(brivanta::fuzz::ScratchDir() + "/prog/Language");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto langId = in.ConsumeIntegral<std::uint16_t>();
    const std::string locale = in.ConsumeRandomLengthString(40);
    const std::string section = in.ConsumeRandomLengthString(20);
    const std::string key = in.ConsumeRandomLengthString(20);
    const std::size_t bufferSize = in.ConsumeIntegralInRange<std::size_t>(0, 400);
    const std::string index = in.ConsumeRandomLengthString(400);
    const std::string texts = in.ConsumeRemainingBytesAsString();

    const std::string prog = brivanta::fuzz::ScratchDir() + "/prog/";
    brivanta::fuzz::WriteScratch("prog/Language/Language.ini", index);
    brivanta::fuzz::WriteScratch("prog/Language/English.ini", texts);

    brivanta::RecordingMessageBoxes boxes;
    brivanta::TextCatalog catalog;
    brivanta::SelectLanguage(catalog, prog, langId, boxes);
    FUZZ_CHECK(boxes.Boxes.size() <= 1);
    const std::string& chosen = catalog.Path();
    FUZZ_CHECK(chosen.empty() || chosen.rfind(prog + "Language/", 0) == 0);
    // No step out of the folder ("..e" is a plain file name and may be chosen).
    FUZZ_CHECK(chosen.find("/../") == std::string::npos &&
               (chosen.size() < 3 || chosen.compare(chosen.size() - 3, 3, "/..") != 0));

    for (const auto& [s, k] : {std::pair<std::string, std::string>{"String Table", "Dialog_Caption"},
                               {"String Table", "Msg_terminate"},
                               {section, key}}) {
        const std::string text = catalog.CatalogText(s, k, bufferSize);
        FUZZ_CHECK(text.size() < std::max<std::size_t>(bufferSize, 1));
        const std::string expanded = brivanta::ExpandLineBreaks(text);
        FUZZ_CHECK(expanded.size() <= text.size());
    }
    (void)brivanta::LangIdFromLocaleName(locale);
    return 0;
}
