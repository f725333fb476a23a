/*
 * Reads and edits INI text line by line: Parse splits the text into lines_, remembering a leading
 * three-byte prefix and whether any line ended in CR LF. Lookups scan those lines for the first
 * matching section header and key. WriteString edits or inserts single lines, so Text and Save
 * give back every untouched line as it was read. Load and Locate find and read the file, and Save
 * writes the result through a temporary file and a rename.
 */
#include "core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/AsciiText.h"
#include "util/Trim.h"

namespace sc {
namespace {

// The name inside "[name]", when the line is a section header.
std::optional<std::string_view> SectionName(std::string_view line) {
    // Only a line whose first non-blank character is '[' and which has a ']' later is a header;
    // anything after the first ']' is ignored, so "[PDV] ; note" names PDV.
    const auto t = Trim(line, IsSpaceOrTab);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1), IsSpaceOrTab);
}

bool IsComment(std::string_view line) {
    const auto t = Trim(line, IsSpaceOrTab);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// Key and position of '=' of a "key=value" line.
std::optional<std::pair<std::string_view, std::size_t>> KeyOf(std::string_view line) {
    if (IsComment(line) || SectionName(line)) return std::nullopt;
    // The first '=' splits the line, so a value may itself contain '='; the position is taken in
    // the untrimmed line, so callers can cut the original text there.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto key = Trim(line.substr(0, eq), IsSpaceOrTab);
    if (key.empty()) return std::nullopt;
    return std::make_pair(key, eq);
}

bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // The lead byte announces one to three continuation bytes, and a sequence cut off by the
        // end of the text fails: a lone final byte 0xE9 announces two more bytes that are not
        // there, so the value is taken as Latin-1.
        if (extra < 0 || i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view s) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Each byte of 0x80 and above becomes two bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
            // (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Unquote(std::string_view value) {
    value = Trim(value, IsSpaceOrTab);
    // Only a matching pair is dropped; a value opened with one kind of quote and closed with the
    // other, or a lone quote character, stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return IsUtf8(value) ? std::string(value) : Latin1ToUtf8(value);
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::filesystem::path IniFile::Locate(const std::filesystem::path& folder, std::string_view name) {
    const auto exact = folder / std::string(name);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    std::vector<std::filesystem::path> matches;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (EqualsNoCase(entry.path().filename().string(), name)) matches.push_back(entry.path());
    }
    if (matches.empty()) return exact;
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

IniFile IniFile::Load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return IniFile();
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("Erro ao abrir", path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) Fail("Erro ao ler", path);
    return Parse(text.str());
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    // The three-byte prefix is kept apart in bom_ and written back first by Text.
    if (text.starts_with("\xEF\xBB\xBF")) {
        ini.bom_ = "\xEF\xBB\xBF";
        text.remove_prefix(3);
    }
    bool sawCrLf = false;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string_view line =
            end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
        // One CR before each LF is dropped; a single CR LF anywhere makes every line end in CR LF
        // on output.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            sawCrLf = true;
        }
        ini.lines_.emplace_back(line);
        // Text ending in a newline stops here without an empty last line, and Text adds a line end
        // after every line, so "a\nb\n" comes back unchanged while "a\nb" gains a final newline.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (sawCrLf) ini.eol_ = "\r\n";
    return ini;
}

int IniFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i]);
        if (name && EqualsNoCase(*name, section)) return static_cast<int>(i);
    }
    return -1;
}

int IniFile::SectionEnd(int header) const {
    for (std::size_t i = header + 1; i < lines_.size(); ++i)
        if (SectionName(lines_[i])) return static_cast<int>(i);
    return static_cast<int>(lines_.size());
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
    const int header = FindSection(section);
    if (header < 0) return std::nullopt;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const auto k = KeyOf(lines_[i]);
        // Only the first matching key inside the first matching section is read; a key in a later
        // duplicate section is never seen.
        if (k && EqualsNoCase(k->first, key))
            return Unquote(std::string_view(lines_[i]).substr(k->second + 1));
    }
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto value = Value(section, key);
    return value ? *value : std::string(fallback);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string clean(value);
    // A line break would split the value into a second line that reads as a key or header on the
    // next load.
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');

    int header = FindSection(section);
    if (header < 0) {
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + clean);
        return;
    }
    const int end = SectionEnd(header);
    int lastContent = header;
    for (int i = header + 1; i < end; ++i) {
        const auto k = KeyOf(lines_[i]);
        if (k && EqualsNoCase(k->first, key)) {
            // Keep the key as it was spelt (and any blanks before "="); only the value changes.
            lines_[i] = lines_[i].substr(0, k->second + 1) + clean;
            return;
        }
        // Comments count as content and blank lines do not, so a new key goes after the section's
        // last non-blank line and the blank lines before the next header stay below it: in [S],
        // a=1, blank, [T] it lands right after a=1.
        if (!Trim(lines_[i], IsSpaceOrTab).empty()) lastContent = i;
    }
    lines_.insert(lines_.begin() + lastContent + 1, std::string(key) + "=" + clean);
}

std::string IniFile::Text() const {
    std::string text = bom_;
    for (const auto& line : lines_) {
        text += line;
        text += eol_;
    }
    return text;
}

void IniFile::Save(const std::filesystem::path& path, mode_t mode) const {
    // Write through a symbolic link to the file it names, not over the link.
    std::error_code ec;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::canonical(path, ec);
        if (!ec) target = resolved;
    }
    // The temporary file sits next to the target, so the rename stays within one file system; the
    // leading dot keeps it out of plain listings.
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) Fail("Erro ao gravar", target);
    const std::string text = Text();
    std::size_t done = 0;
    // The mode is set on the open descriptor before any byte is written, since mkstemp creates the
    // file for its owner only.
    bool ok = ::fchmod(fd, mode) == 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried and a short write continues where it stopped;
        // a zero return counts as failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close may change errno, so the cause of a failed write, fchmod or fsync is saved first.
    const int savedErrno = errno;
    ::close(fd);
    if (!ok || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        // When writing succeeded, the rename's own errno is reported; the temporary file is
        // removed in either case.
        const int err = ok ? errno : savedErrno;
        ::unlink(tmpl.c_str());
        errno = err;
        Fail("Erro ao gravar", target);
    }
}

}  // namespace sc
