// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProfileFile.h"

#include "platform/Log.h"

// Debian's SimpleIni header lacks the ConvertUTF.h of its default converter; the ICU one is
// header-only for our narrow-character use (only the wide-character class would call ICU).
// Debian also hides the template bodies behind SI_IMPLEMENTATION; we instantiate them here
// instead of linking the packaged archive, which is built for the other converter.
#define SI_CONVERT_ICU
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace brivanta {

namespace {

using Ini = CSimpleIniA; // SI_NoCase: sections and keys without regard to case

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII folding, the same SimpleIni's case-insensitive store uses, so reader and writer agree.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

/// One physical line: its text without the line end, and the line end itself ("", "\n", "\r\n").
struct Line {
    std::string text;
    std::string eol;
};

std::vector<Line> SplitLines(std::string_view data) {
    std::vector<Line> lines;
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back({std::string(data), ""});
            break;
        }
        std::string_view text = data.substr(0, nl);
        std::string eol = "\n";
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            eol = "\r\n";
        }
        lines.push_back({std::string(text), std::move(eol)});
        data.remove_prefix(nl + 1);
    }
    return lines;
}

enum class LineKind { Other, Section, Key };

/// What a line means to the reader. Lines with a NUL or a lone CR are never settings.
LineKind Classify(std::string_view text, bool first, std::string_view& name) {
    if (first && text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());
    if (text.find('\0') != std::string_view::npos || text.find('\r') != std::string_view::npos)
        return LineKind::Other;
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return LineKind::Other;
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close == std::string_view::npos)
            return LineKind::Other;
        name = Trim(t.substr(1, close - 1));
        return LineKind::Section;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return LineKind::Other;
    name = Trim(t.substr(0, eq));
    return LineKind::Key;
}

std::atomic<std::uint64_t> fileReads{0};
std::atomic<std::uint64_t> writeFailures{0};
std::mutex writeFailureMutex;
std::string lastWriteFailure; // guarded by writeFailureMutex

void NoteWriteFailure(const std::string& why) {
    {
        std::lock_guard lock(writeFailureMutex);
        lastWriteFailure = why;
    }
    writeFailures.fetch_add(1, std::memory_order_relaxed);
}

/// The whole file; empty when it is not a readable regular file.
std::optional<std::string> ReadFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    fileReads.fetch_add(1, std::memory_order_relaxed);
    std::string data;
    char buf[8192];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return data;
}

/// Loads the file into SimpleIni with only the section and key lines that the writer
/// recognises; every other line (comments, junk, NUL bytes, lone CRs, a "[" without "]",
/// which SimpleIni would take as a change of section) is blanked, so both agree by
/// construction.
bool LoadIni(const std::string& path, Ini& ini) {
    auto data = ReadFile(path);
    if (!data)
        return false;
    std::string clean;
    clean.reserve(data->size());
    bool first = true;
    for (Line& line : SplitLines(*data)) {
        std::string_view name;
        if (Classify(line.text, first, name) != LineKind::Other)
            clean += line.text;
        clean += '\n';
        first = false;
    }
    ini.SetUnicode(true); // only skips a UTF-8 byte-order mark; bytes pass unchanged
    ini.SetMultiKey(true);
    ini.SetMultiLine(false);
    ini.SetQuotes(true);
    return ini.LoadData(clean.data(), clean.size()) >= 0;
}

std::atomic<unsigned> tempCounter{0};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

/// Replaces path by data: a temporary file in the same directory, fsync, rename.
bool ReplaceFileAtomically(const std::string& requested, std::string_view data) {
    // Write through a symbolic link instead of replacing the link by a plain file.
    std::string path = requested;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        NoteWriteFailure(path + " is not a regular file");
        return false;
    }

    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".tmp-" +
               std::to_string(::getpid()) + "-" + std::to_string(tempCounter.fetch_add(1));
        // 0666 lets the umask decide for a new file; an existing file keeps its mode below.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const std::string why = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
        Log(logcat::Shell, why);
        NoteWriteFailure(why);
        return false;
    }
    bool ok = (!existed || ::fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, data) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const std::string why = "cannot write " + path + ": " + std::strerror(errno);
        Log(logcat::Shell, why);
        NoteWriteFailure(why);
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

/// The pid of a temporary file name ".BASE.tmp-PID-N" made for base; 0 when it is none.
pid_t TemporaryFilePid(std::string_view name, std::string_view base) {
    const std::string prefix = "." + std::string(base) + ".tmp-";
    if (name.substr(0, prefix.size()) != prefix)
        return 0;
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size())
        return 0;
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.size() <= 10 &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1)))
        return 0;
    const long long pid = std::atoll(std::string(name.substr(0, dash)).c_str());
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool ValidKey(std::string_view key) {
    const std::string_view t = Trim(key);
    return !t.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           t.front() != '[' && t.front() != ';' && t.front() != '#';
}

// A blank name would be the lines above the first header to the reader, which no header
// can be written for: such a write would land where no read finds it.
bool ValidSection(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

} // namespace

std::uint64_t ProfileFileReads() noexcept { return fileReads.load(std::memory_order_relaxed); }

std::uint64_t ProfileFileWriteFailures() noexcept {
    return writeFailures.load(std::memory_order_relaxed);
}

std::string LastProfileWriteFailure() {
    std::lock_guard lock(writeFailureMutex);
    return lastWriteFailure;
}

std::int32_t ParseProfileInt(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit)
            value = kLimit; // keeps going through the digits without overflowing
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

std::size_t RemoveStaleTemporaryFiles(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return 0;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        const pid_t pid = TemporaryFilePid(entry->d_name, base);
        // A live process (ours or anybody's: a reused pid) may still be writing it.
        if (pid == 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        const std::string file = dir + entry->d_name;
        if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(d), entry->d_name, 0) == 0) {
            ++removed;
            Log(logcat::Shell, "removed " + file + ", left by an interrupted write");
        }
    }
    ::closedir(d);
    return removed;
}

std::string CutToBuffer(std::string text, std::size_t size) {
    if (size == 0)
        return {};
    if (text.size() <= size - 1)
        return text;
    std::size_t cut = size - 1;
    // If the first dropped byte continues a UTF-8 character, drop that character whole.
    const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    if (continuation(cut)) {
        std::size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && continuation(lead))
            --lead;
        if ((static_cast<unsigned char>(text[lead]) & 0xC0) == 0xC0)
            cut = lead;
    }
    text.resize(cut);
    return text;
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

bool ProfileFile::Exists() const {
    struct stat st {};
    return !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct ProfileSnapshot::Data {
    Ini ini;
};

ProfileSnapshot::ProfileSnapshot() = default;
ProfileSnapshot::~ProfileSnapshot() = default;
ProfileSnapshot::ProfileSnapshot(const ProfileSnapshot&) = default;
ProfileSnapshot& ProfileSnapshot::operator=(const ProfileSnapshot&) = default;
ProfileSnapshot::ProfileSnapshot(ProfileSnapshot&&) noexcept = default;
ProfileSnapshot& ProfileSnapshot::operator=(ProfileSnapshot&&) noexcept = default;

ProfileSnapshot ProfileFile::Load() const {
    ProfileSnapshot snapshot;
    auto data = std::make_shared<ProfileSnapshot::Data>();
    if (LoadIni(path_, data->ini))
        snapshot.data_ = std::move(data);
    return snapshot;
}

std::string ProfileSnapshot::GetString(std::string_view section, std::string_view key,
                                       std::string_view def, std::size_t size) const {
    auto value = FindValue(section, key);
    return CutToBuffer(value ? std::move(*value) : std::string(def), size);
}

std::int32_t ProfileSnapshot::GetInt(std::string_view section, std::string_view key,
                                     std::int32_t def) const {
    const auto value = FindValue(section, key);
    if (!value || value->empty())
        return def;
    return ParseProfileInt(*value);
}

std::optional<std::string> ProfileSnapshot::FindValue(std::string_view section,
                                                      std::string_view key) const {
    if (!data_)
        return std::nullopt;
    const char* value =
        data_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool ProfileSnapshot::HasSection(std::string_view section) const {
    return data_ && data_->ini.SectionExists(std::string(section).c_str());
}

std::vector<std::string> ProfileSnapshot::SectionNames() const {
    std::vector<std::string> names;
    if (!data_)
        return names;
    Ini::TNamesDepend sections;
    data_->ini.GetAllSections(sections);
    sections.sort(Ini::Entry::LoadOrder());
    for (const auto& s : sections)
        names.emplace_back(s.pItem);
    return names;
}

ProfileFile::Entries ProfileSnapshot::SectionEntries(std::string_view section) const {
    ProfileFile::Entries out;
    if (!data_)
        return out;
    const Ini::TKeyVal* keys = data_->ini.GetSection(std::string(section).c_str());
    if (!keys)
        return out;
    std::vector<std::pair<int, std::pair<std::string, std::string>>> ordered;
    const char* previous = nullptr;
    for (const auto& [k, v] : *keys) {
        // Duplicates sit next to each other, the first one read comes first.
        if (previous && EqualNoCase(previous, k.pItem))
            continue;
        previous = k.pItem;
        ordered.push_back({k.nOrder, {k.pItem, v}});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& e : ordered)
        out.push_back(std::move(e.second));
    return out;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view def, std::size_t size) const {
    return Load().GetString(section, key, def, size);
}

std::int32_t ProfileFile::GetInt(std::string_view section, std::string_view key,
                                 std::int32_t def) const {
    return Load().GetInt(section, key, def);
}

std::optional<std::string> ProfileFile::FindValue(std::string_view section,
                                                  std::string_view key) const {
    return Load().FindValue(section, key);
}

bool ProfileFile::HasSection(std::string_view section) const {
    return Load().HasSection(section);
}

std::vector<std::string> ProfileFile::SectionNames() const { return Load().SectionNames(); }

ProfileFile::Entries ProfileFile::SectionEntries(std::string_view section) const {
    return Load().SectionEntries(section);
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    return WriteStrings(section, {{std::string(key), std::string(value)}});
}

bool ProfileFile::WriteInt(std::string_view section, std::string_view key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool ProfileFile::WriteStrings(std::string_view section, const Entries& values) {
    if (path_.empty() || !ValidSection(section))
        return false;
    for (const auto& [key, value] : values) {
        if (!ValidKey(key) || HasLineBreakOrNul(value)) {
            Log(logcat::Shell, "refusing to write a key or value with line breaks to " + path_);
            return false;
        }
    }

    std::string data;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        auto existing = ReadFile(path_);
        if (!existing) {
            Log(logcat::Shell, "cannot read " + path_ + " before writing it");
            NoteWriteFailure("cannot read " + path_ + " before writing it");
            return false;
        }
        data = std::move(*existing);
    }
    const std::string eol = data.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<Line> lines = SplitLines(data);

    // Later entries for the same key win, as if written one after the other.
    std::vector<std::pair<std::string, std::string>> pending;
    for (const auto& [key, value] : values) {
        const std::string_view k = Trim(key);
        auto same = std::find_if(pending.begin(), pending.end(),
                                 [&](const auto& p) { return EqualNoCase(p.first, k); });
        if (same != pending.end())
            same->second = value;
        else
            pending.emplace_back(std::string(k), value);
    }
    std::vector<bool> done(pending.size(), false);

    bool inTarget = false;
    bool inFirstTarget = false;
    bool sectionSeen = false;
    std::size_t insertAfter = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        const LineKind kind = Classify(lines[i].text, i == 0, name);
        if (kind == LineKind::Section) {
            inTarget = EqualNoCase(name, Trim(section));
            inFirstTarget = inTarget && !sectionSeen;
            if (inFirstTarget) {
                sectionSeen = true;
                insertAfter = i;
            }
            continue;
        }
        if (kind != LineKind::Key || !inTarget)
            continue;
        if (inFirstTarget)
            insertAfter = i;
        for (std::size_t p = 0; p < pending.size(); ++p) {
            if (done[p] || !EqualNoCase(name, pending[p].first))
                continue;
            // Keep the key as written and the blanks after "="; replace only the value.
            std::string& text = lines[i].text;
            std::size_t start = text.find('=') + 1;
            while (start < text.size() && IsBlank(text[start]))
                ++start;
            text = text.substr(0, start) + pending[p].second;
            done[p] = true;
            // `name` pointed into the old text; the keys are distinct, so no other matches.
            break;
        }
    }

    std::vector<Line> added;
    if (!sectionSeen)
        added.push_back({"[" + std::string(section) + "]", eol});
    for (std::size_t p = 0; p < pending.size(); ++p)
        if (!done[p])
            added.push_back({pending[p].first + "=" + pending[p].second, eol});

    std::size_t at = sectionSeen ? insertAfter + 1 : lines.size();
    if (!added.empty() && at > 0 && lines[at - 1].eol.empty()) {
        // A last line that ends in a lone CR reads as no setting; after a bare LF its CR
        // would become part of a CR LF line end and the line a setting.
        const std::string& text = lines[at - 1].text;
        lines[at - 1].eol = !text.empty() && text.back() == '\r' ? "\r\n" : eol;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());

    std::string out;
    out.reserve(data.size() + 64);
    for (const Line& line : lines) {
        out += line.text;
        out += line.eol;
    }
    return ReplaceFileAtomically(path_, out);
}

} // namespace brivanta
