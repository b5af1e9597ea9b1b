/*
 * Turns the parallel columns of a listing model into self-contained entries that stay valid when
 * the model is refilled. Each row keeps the server's name bytes beside their decoded text, and a
 * size only where the row is a plain file with a believable number. The two finders then search
 * such a vector by either form of the name.
 */
#include "workspace/transfer/RemoteEntry.h"

#include "engine/FTPList.h"

#include <algorithm>
#include <charconv>

namespace {

int64_t PlainFileSize(const std::string& attributes, const std::string& size) {
    // A link's listed size is the length of the path it holds, not the file's.
    if (attributes.empty() || attributes.front() != '-')
        return -1;
    int64_t value = -1;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
    // The whole text must be a number from 0 to MaxTrustedSize: "120" gives 120, while "120K",
    // "-5" and an empty text give -1.
    return error == std::errc() && end == size.data() + size.size() && value >= 0 &&
                   value <= MaxTrustedSize
               ? value
               : -1;
}

} // namespace

QString ShownRemoteName(const std::string& bytes, TCharset set) {
    return QString::fromStdString(DecodeName(bytes, set));
}

std::vector<TRemoteEntry> RemoteEntriesOf(const TFTPDirectoryList& list, TCharset set) {
    // The shortest column sets the count, so no index below runs past the end of another.
    const std::size_t rows =
        std::min({list.Names.size(), list.Attributes.size(), list.Dates.size(), list.Sizes.size()});
    std::vector<TRemoteEntry> entries;
    entries.reserve(rows);
    const bool machine = dynamic_cast<const TFTPMlsdList*>(&list) != nullptr;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string& attributes = list.Attributes[row];
        // Facts is not part of that minimum and may be shorter, hence its own bounds check.
        const bool exactTime = row < list.Facts.size() && list.Facts[row].HasModified;
        entries.push_back({list.Names[row], ShownRemoteName(list.Names[row], set),
                           !attributes.empty() && attributes.front() == 'd',
                           PlainFileSize(attributes, list.Sizes[row]), list.Dates[row],
                           exactTime ? list.Facts[row].ModifiedUtc : std::time_t{-1}, machine});
    }
    return entries;
}

// The first match wins, as different bytes can decode to the same text. The pointer goes into the
// caller's vector and is valid only until that changes.
const TRemoteEntry* FindShown(const std::vector<TRemoteEntry>& entries, const QString& shown) {
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const TRemoteEntry& entry) { return entry.Shown == shown; });
    return at == entries.end() ? nullptr : &*at;
}

const TRemoteEntry* FindBytes(const std::vector<TRemoteEntry>& entries, const std::string& bytes) {
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const TRemoteEntry& entry) { return entry.Bytes == bytes; });
    return at == entries.end() ? nullptr : &*at;
}
