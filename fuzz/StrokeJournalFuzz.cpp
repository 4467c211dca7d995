// SPDX-License-Identifier: GPL-3.0-or-later
// The ink journal's reader on arbitrary bytes: it never reads past what it was given, and what
// it returns is exactly a prefix of the input, the header and whole records that encode back
// to the same bytes.
#include "FuzzSupport.h"

#include "annotation/StrokeJournal.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const JournalContents c = ReadJournal(std::span(data, size));
    FUZZ_CHECK(c.ValidBytes <= size);
    FUZZ_CHECK((c.End == JournalEnd::Complete) == c.Problem.empty());
    if (c.End == JournalEnd::NotAJournal || c.End == JournalEnd::NewerVersion) {
        FUZZ_CHECK(c.Records.empty() && c.ValidBytes == 0);
        return 0;
    }
    if (c.ValidBytes == 0) {
        FUZZ_CHECK(c.Records.empty() && size < kJournalHeaderBytes);
        return 0;
    }
    std::vector<std::uint8_t> again = EncodeJournalHeader();
    // A version older than this one reads the same; the header is compared but for it.
    std::copy(data + 8, data + kJournalHeaderBytes, again.begin() + 8);
    for (const JournalRecord& r : c.Records) {
        const std::vector<std::uint8_t> b = EncodeJournalRecord(r);
        FUZZ_CHECK(b.size() == JournalRecordBytes(r));
        again.insert(again.end(), b.begin(), b.end());
    }
    FUZZ_CHECK(again.size() == c.ValidBytes);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
    FUZZ_CHECK((c.End == JournalEnd::Complete) == (c.ValidBytes == size));
    return 0;
}
