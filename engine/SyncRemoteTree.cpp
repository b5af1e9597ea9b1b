/*
 * Builds a tree of files and folders from an FTP server's listings, and later fills in checksums
 * computed by the server. A walk goes down from the engine's current remote folder, puts what it
 * accepts in Entries and what it refuses in Skipped, and turns listed dates into UTC with one
 * offset shared by the whole walk. Choosing a checksum kind and fetching the sums are separate
 * calls made with the finished tree. Their paths must equal the tree's relative paths and are sent
 * as they are, so they count on the walk having put the remote folder back.
 */
#include "engine/SyncRemoteTree.h"

#include "engine/NMFtp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// A listed date counts for the server's offset only when it is exact to the minute.
constexpr int MinutePrecision = 60;
// Serves also as the slack, in seconds, by which a listed time may lie ahead of the clock.
constexpr int DayPrecision = 86400;
// Time zones are whole quarter hours from UTC.
constexpr int64_t OffsetStep = 900;

// Only the first three letters count, in either case: "Sept" and "SEP" both give 8. The result is
// zero-based, as tm_mon needs it.
int MonthOf(std::string_view word) {
    static constexpr const char* Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3)
        return -1;
    std::string lower(word.substr(0, 3));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
        if (lower == Months[i])
            return i;
    return -1;
}

// Four digits at most, so the sum cannot overflow. On false, `value` may hold the digits read so
// far: "12a" leaves 12.
bool Digits(std::string_view word, int& value) {
    if (word.empty() || word.size() > 4)
        return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A Unix listing's "Mon d hh:mm" (within half a year of `now`) or "Mon d yyyy", read as UTC.
std::optional<std::time_t> ListedTime(const std::string& date, std::time_t now, int& precision) {
    std::vector<std::string_view> words;
    std::string_view text(date);
    // A fourth word is enough to show that the date has another form, so splitting stops there and
    // the test for exactly three words refuses it.
    while (!text.empty() && words.size() < 4) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        // The last word has no space after it: find gives npos, which min cuts to the length left.
        const std::size_t end = std::min(text.find(' '), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    int day = 0;
    const int month = words.size() == 3 ? MonthOf(words[0]) : -1;
    if (month < 0 || !Digits(words[1], day) || day < 1 || day > 31)
        return std::nullopt;
    std::tm time{};
    time.tm_mon = month;
    time.tm_mday = day;
    const std::string_view last = words[2];
    const std::size_t colon = last.find(':');
    // Without a colon the last word is a year: the result is midnight of that day, exact only to
    // the day.
    if (colon == std::string_view::npos) {
        int year = 0;
        if (!Digits(last, year) || year < 1970)
            return std::nullopt;
        time.tm_year = year - 1900;
        precision = DayPrecision;
        return ::timegm(&time);
    }
    int hour = 0, minute = 0;
    if (!Digits(last.substr(0, colon), hour) || !Digits(last.substr(colon + 1), minute) ||
        hour > 23 || minute > 59)
        return std::nullopt;
    std::tm today{};
    ::gmtime_r(&now, &today);
    time.tm_year = today.tm_year;
    time.tm_hour = hour;
    time.tm_min = minute;
    precision = MinutePrecision;
    std::time_t utc = ::timegm(&time);
    // The year is left out for dates of the last half year: a date ahead of now is last year's
    // (a day of slack for the server's zone).
    if (utc > now + DayPrecision) {
        // With now at 10 Jan 2025 12:00, "Dec 20 14:30" first reads as December 2025 and goes back
        // to 2024, while "Jan 11 09:00" is only 21 hours ahead and keeps its year.
        --time.tm_year;
        utc = ::timegm(&time);
    }
    return utc;
}

bool HasControl(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, the bytes of accented UTF-8 letters are negative and would pass
        // for control characters without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Entries of the starting folder get no leading slash, so tree paths look like "a/b.txt".
std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The absolute server path of a relative one, below the folder the walk started in.
std::string Absolute(const std::string& start, const std::string& relative) {
    if (relative.empty())
        return start;
    // A start of "/" already ends in the separator: "a" becomes "/a", not "//a".
    return start.empty() || start.back() == '/' ? start + relative : start + "/" + relative;
}

// Serves for one Read, which moves the tree out. The engine and the options are held by reference
// and must outlive the walk.
class TRemoteWalk {
public:
    TRemoteWalk(TNMFTP& ftp, const TRemoteTreeOptions& options) : Ftp(ftp), Options(options) {}

    TSyncTree Read() {
        Start = Ftp.CurrentRemoteDir();
        const bool savedParse = Ftp.ParseList;
        Ftp.ParseList = true;
        // A destructor puts the engine's setting back even when a listing throws out of Read.
        struct TRestore {
            TNMFTP& Ftp;
            bool Parse;
            ~TRestore() { Ftp.ParseList = Parse; }
        } restore{Ftp, savedParse};
        Walk("", 1);
        Ftp.ChangeRemoteDir(Start);
        // Tree is a member, so a plain return would copy it.
        return std::move(Tree);
    }

private:
    struct TRow {
        std::string Name;
        TFTPEntryFacts Facts;
        std::string Date;
    };

    void Log(const std::string& line) const {
        if (Options.OnLog)
            Options.OnLog(line);
    }

    void Skip(const std::string& path, std::string reason) {
        Tree.Skipped.push_back({path, std::move(reason)});
    }

    // The listing of `folder`, or nullopt when the server will not show it (the reason skipped).
    std::optional<std::vector<TRow>> List(const std::string& folder) {
        try {
            // An absolute path works wherever the previous listing left the engine.
            Ftp.ChangeRemoteDir(Absolute(Start, folder));
            Ftp.ListRemote();
        } catch (const FTPException& e) {
            // Without the compared folder itself there is no plan: an empty tree would make
            // every local file an extra.
            if (folder.empty())
                throw;
            std::string reply = e.what();
            while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
                reply.pop_back();
            Skip(folder, "el servidor no la muestra: " + reply);
            return std::nullopt;
        }
        std::vector<TRow> rows;
        // No list counts as an empty folder, not as a skipped one.
        if (!Ftp.DirectoryList)
            return rows;
        const TFTPDirectoryList& list = *Ftp.DirectoryList;
        rows.reserve(list.Names.size());
        // Names, Facts and Dates run in parallel by index. The rows are copies, so they stay
        // usable while the engine runs further commands.
        for (std::size_t i = 0; i < list.Names.size(); ++i)
            rows.push_back({list.Names[i], list.Facts[i], list.Dates[i]});
        // The rows that could be read are still used; the others become one note on the folder,
        // with "." for the starting folder, whose relative path is empty.
        if (list.Skipped > 0)
            Skip(folder.empty() ? "." : folder,
                 std::to_string(list.Skipped) + " líneas del listado no se pueden leer");
        return rows;
    }

    // Handles every row of a folder before entering its subfolders. A subfolder is therefore
    // already in Entries when its own listing is tried, and if the server refuses it, it is found
    // in Skipped as well.
    void Walk(const std::string& folder, int depth) {
        std::optional<std::vector<TRow>> rows = List(folder);
        if (!rows)
            return;
        std::vector<std::string> folders;
        for (TRow& row : *rows) {
            const bool isFolder = row.Facts.Type == TFTPEntryType::Folder;
            // The folder's own "." and ".." rows are dropped without a note; the same names with
            // another type are noted as skipped below.
            if (isFolder && (row.Name == "." || row.Name == ".."))
                continue;
            const std::string path = Joined(folder, row.Name);
            // A name with a separator would point to another folder once joined to the path. The
            // explicit length 5 keeps the NUL in the set, where a plain literal would end at it.
            if (row.Name.empty() || row.Name == "." || row.Name == ".." ||
                row.Name.find_first_of(std::string_view("/\\\0\r\n", 5)) != std::string::npos) {
                Skip(path, "nombre que ninguna carpeta puede tener");
                continue;
            }
            // A name made to act on the terminal or the log of whoever reads it.
            if (HasControl(row.Name)) {
                Skip(path, "nombre con caracteres de control");
                continue;
            }
            if (row.Facts.Type == TFTPEntryType::Link) {
                Skip(path, "enlace simbólico");
                continue;
            }
            if (row.Facts.Type == TFTPEntryType::Other) {
                Skip(path, "no es un archivo ni una carpeta");
                continue;
            }
            if (isFolder && row.Name[0] == '.') {
                Skip(path, "carpeta cuyo nombre empieza por punto");
                continue;
            }
            // The starting folder is depth 1 and children are walked at depth + 1, so no folder
            // deeper than SyncMaxDepth is listed. This also ends the recursion when a server shows
            // folders nested without end.
            if (isFolder && depth >= SyncMaxDepth) {
                Skip(path, "pasa el límite de " + std::to_string(SyncMaxDepth) + " niveles");
                continue;
            }
            TSyncEntry entry;
            entry.Path = path;
            // Links and other kinds were turned away above, so whatever is not a folder is stored
            // as a file.
            entry.Kind = isFolder ? TSyncEntryKind::Folder : TSyncEntryKind::File;
            entry.Size = isFolder ? -1 : row.Facts.Size;
            // The machine-readable time wins and needs no offset. A folder without one gets no
            // time, as its listed date is not read.
            if (row.Facts.HasModified)
                entry.ModifiedUtc = row.Facts.ModifiedUtc;
            else if (!isFolder)
                ListedDate(entry, row.Date);
            Tree.Entries.push_back(std::move(entry));
            if (isFolder)
                folders.push_back(path);
        }
        for (const std::string& child : folders)
            Walk(child, depth + 1);
    }

    // The listing's local date made UTC with the server's offset, measured on the first file
    // whose date is exact to the minute.
    void ListedDate(TSyncEntry& entry, const std::string& date) {
        int precision = 1;
        const std::optional<std::time_t> listed = ListedTime(date, std::time(nullptr), precision);
        if (!listed)
            return;
        // Measured once, then reused for every later file. Until then a date exact only to the day
        // is taken without correction.
        if (!Offset && precision == MinutePrecision)
            MeasureOffset(entry.Path, *listed);
        // The offset is how far the listing runs ahead, so it is subtracted: 15:00 listed at +7200
        // is 13:00 UTC.
        entry.ModifiedUtc = *listed - Offset.value_or(0);
        entry.ModifiedPrecision = precision;
    }

    void MeasureOffset(const std::string& path, std::time_t listed) {
        std::time_t exact = 0;
        // The path is absolute because the engine stands in the folder being listed, not in Start.
        // A failure stores 0 rather than leaving Offset empty, so later files do not ask again.
        if (!Ftp.HasFeature("MDTM") || !Ftp.RemoteModified(Absolute(Start, path), exact)) {
            Offset = 0;
            Log("El servidor no da la hora exacta (MDTM): se toman las fechas del listado como "
                "UTC");
            return;
        }
        // The listing drops the seconds: round to the nearest quarter hour.
        const int64_t difference = int64_t{listed} - int64_t{exact};
        // Listed 14:30:00 against an exact 12:30:42 differs by 7158; adding 450 gives 7608, which
        // is 8 steps, or 7200 seconds. Division truncates towards zero, so the half step takes the
        // sign of the difference: -18042 becomes -18492, then -20 steps, or -18000.
        const int64_t steps =
            (difference + (difference >= 0 ? OffsetStep / 2 : -OffsetStep / 2)) / OffsetStep;
        Offset = steps * OffsetStep;
        Log("Diferencia del servidor con UTC: " + std::to_string(*Offset / 60) + " min");
    }

    TNMFTP& Ftp;
    const TRemoteTreeOptions& Options;
    std::string Start;
    TSyncTree Tree;
    std::optional<int64_t> Offset; // seconds the server's listed dates are ahead of UTC
};

} // namespace

// Each call makes a new walk, so the server's offset is measured anew.
TSyncTree ReadRemoteTree(TNMFTP& ftp, const TRemoteTreeOptions& options) {
    return TRemoteWalk(ftp, options).Read();
}

TChecksumKind RemoteChecksumKind(const TNMFTP& ftp) {
    if (ftp.HasFeature("HASH")) {
        const std::string& line = ftp.FeatureLine("HASH");
        std::string upper = line;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The order here decides, not the server's: a line offering "MD5;SHA-1" gives Sha1. If
        // none of these names appears, the separate commands are tried.
        for (const auto& [name, kind] :
             {std::pair{"SHA-256", TChecksumKind::Sha256}, std::pair{"SHA-1", TChecksumKind::Sha1},
              std::pair{"MD5", TChecksumKind::Md5}, std::pair{"CRC32", TChecksumKind::Crc32}})
            if (upper.find(name) != std::string::npos)
                return kind;
    }
    if (ftp.HasFeature("XSHA256"))
        return TChecksumKind::Sha256;
    if (ftp.HasFeature("XSHA1"))
        return TChecksumKind::Sha1;
    if (ftp.HasFeature("XMD5"))
        return TChecksumKind::Md5;
    if (ftp.HasFeature("XCRC"))
        return TChecksumKind::Crc32;
    return TChecksumKind::None;
}

void AddRemoteChecksums(TNMFTP& ftp, TChecksumKind kind, const std::vector<std::string>& paths,
                        TSyncTree& tree) {
    if (kind == TChecksumKind::None || paths.empty())
        return;
    // The pointers lead into tree.Entries and hold only while no entry is added or removed, which
    // this function never does. If a path occurs twice, the first entry gets the sum.
    std::unordered_map<std::string, TSyncEntry*> byPath;
    for (TSyncEntry& entry : tree.Entries)
        if (entry.Kind == TSyncEntryKind::File)
            byPath.emplace(entry.Path, &entry);
    const bool hash = ftp.HasFeature("HASH");
    // The algorithm is chosen once, before any file is asked for. If the server refuses it, all
    // checksums stay as they were.
    if (hash && !ftp.SelectRemoteHash(ChecksumKindName(kind)))
        return;
    for (const std::string& path : paths) {
        const auto it = byPath.find(path);
        // Folders and paths the tree does not hold are passed over.
        if (it == byPath.end())
            continue;
        std::string sum;
        if (hash)
            sum = ftp.RemoteHash(path);
        else if (kind == TChecksumKind::Sha256)
            sum = ftp.RemoteXsha256(path);
        else if (kind == TChecksumKind::Sha1)
            sum = ftp.RemoteXsha1(path);
        else if (kind == TChecksumKind::Md5)
            sum = ftp.RemoteXmd5(path);
        else
            sum = ftp.RemoteXcrc(path);
        it->second->Checksum = sum;
    }
}
