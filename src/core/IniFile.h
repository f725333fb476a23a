#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sc {

// An INI file shared with other programs (the back office's own tools read and write Conf.ini).
// It reads as the Windows profile functions do: section and key names without letter case, the first
// of duplicate sections or keys wins, blanks around names and values ignored, one pair of enclosing
// quotes dropped from a value; a value that is not UTF-8 is taken as Latin-1 (files written by Windows
// programs). Values are kept as typed (backslashes, no escaping). Writing changes
// only the lines of the keys written: every other section, key, comment, blank line, the key order
// and the file's line ends stay as they were.
class IniFile {
public:
    IniFile() = default;

    // The file `name` in `folder`, found without regard to letter case ("Conf.ini" and "CONF.ini"
    // are one file); folder/name when no such file exists yet.
    static std::filesystem::path Locate(const std::filesystem::path& folder, std::string_view name);

    // A missing file reads as empty; a file that exists but cannot be read throws std::runtime_error.
    static IniFile Load(const std::filesystem::path& path);
    static IniFile Parse(std::string_view text);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The value, or `fallback` when the key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;

    // Replaces the value of the key in place, or adds the key at the end of its section (the section
    // at the end of the file when missing). Line breaks in the value become blanks.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Replaces the file whole (a temporary file renamed over it, so a reader never sees half a file)
    // with the given permission bits. Throws std::runtime_error.
    void Save(const std::filesystem::path& path, mode_t mode) const;

    std::string Text() const;

private:
    // Index of the section header line; -1 when missing.
    int FindSection(std::string_view section) const;
    // The end of the section that starts at `header` (index of the next header or the line count).
    int SectionEnd(int header) const;

    std::vector<std::string> lines_;
    std::string bom_;
    std::string eol_ = "\n";
};

}  // namespace sc
