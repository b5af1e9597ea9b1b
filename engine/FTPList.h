#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Sizes past this are no sizes, from a listing or a reply: no file is that large, and a hostile
// figure would overflow the sums made with it.
inline constexpr int64_t MaxTrustedSize = int64_t{1} << 62;

enum class TFTPEntryType { File, Folder, Link, Other };

// What a listing says of an entry exactly, beside its texts.
struct TFTPEntryFacts {
    TFTPEntryType Type = TFTPEntryType::File;
    int64_t Size = -1; // bytes; -1 where the listing gives none
    // Seconds since the epoch, UTC, where the listing gives the time exactly (MLSD's "modify");
    // Unix lines give only a local date of uncertain year, so they leave it unset.
    bool HasModified = false;
    std::time_t ModifiedUtc = 0;
};

// The listing model: parallel lists, one entry per listing line that names an entry.
// Entry i of Attributes, Names, Dates, Sizes and Facts belongs to the same line. Names are the
// bytes the server sent (decode them only to show them, see engine/FtpCharset.h).
class TFTPDirectoryList {
public:
    static constexpr int MaxFields = 25;
    static constexpr std::size_t MaxFieldLength = 255;

    virtual ~TFTPDirectoryList();

    std::vector<std::string> Attributes, Names, Dates, Sizes;
    std::vector<TFTPEntryFacts> Facts;
    // Lines that should have been entries and were not readable, since the last Clear.
    int64_t Skipped = 0;
    std::array<std::string, MaxFields + 1> Fields; // 1-based, [0] unused
    int FieldCount = 0;

    // Splits the line into Fields and FieldCount at runs of blanks.
    virtual void ParseLine(const std::string& line);
    void Clear();

protected:
    // Appends one entry to every list at once.
    void AddEntry(std::string_view attributes, std::string_view name, std::string size,
                  std::string date, const TFTPEntryFacts& facts);
};

// Unix long-form listings ("ls -l"): adds one entry per file line, nothing otherwise.
class TFTPUnixList : public TFTPDirectoryList {
public:
    void ParseLine(const std::string& line) override;

private:
    bool AddByDateColumns(std::string_view line);
    void AddByTrailingFields();
};

// Machine listings (RFC 3659 "MLSD"): "fact=value;...; name", facts in any order and letter
// case, the name everything after the first blank (blanks and ";" included). Entries of type
// "cdir" and "pdir" are left out. A line that cannot be read (no name, a "modify" that is not a
// time, a "size" that is not a number or passes 64 bits) is skipped and counted in Skipped.
// Attributes hold the type letter ("d", "-", "l") and the "UNIX.mode" permissions where given;
// Dates hold the time as a Unix listing writes it, in UTC ("Mon d hh:mm" within half a year of
// ListedAt, else "Mon d yyyy"), for readers of the text; Facts hold the exact values.
class TFTPMlsdList : public TFTPDirectoryList {
public:
    void ParseLine(const std::string& line) override;
    std::time_t ListedAt = std::time(nullptr);
};
