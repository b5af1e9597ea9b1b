#pragma once

// A server's folder entry as a transfer keeps it: the bytes the server sent for its name (sent
// back as they are), and the text shown for them.

#include "engine/FtpCharset.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class TFTPDirectoryList;

struct TRemoteEntry {
    std::string Bytes;
    QString Shown;
    bool Folder = false;
    int64_t Size = -1;         // the listing's size of a plain file row; -1 for links and folders
    std::string Date;          // the listing's date text, as the listing model holds it
    std::time_t Modified = -1; // UTC seconds where the listing gives the time exactly (MLSD)
    bool ExactSize = false;    // Size is a machine listing's "size", not a Unix line's column
};

// The one place where a transfer turns a server's name bytes into shown text: UTF-8 where the
// bytes are, the profile's character set otherwise.
QString ShownRemoteName(const std::string& bytes, TCharset set = TCharset::Auto);

// Every row of a listing model, in its order.
std::vector<TRemoteEntry> RemoteEntriesOf(const TFTPDirectoryList& list,
                                          TCharset set = TCharset::Auto);

// The entry whose shown name is `shown`; null when none is.
const TRemoteEntry* FindShown(const std::vector<TRemoteEntry>& entries, const QString& shown);
const TRemoteEntry* FindBytes(const std::vector<TRemoteEntry>& entries, const std::string& bytes);
