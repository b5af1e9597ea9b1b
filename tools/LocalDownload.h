#pragma once

#include "platform/LocalTarget.h"

#include <ctime>
#include <memory>
#include <string>

// The local end of a download: a partial file, new, made in the held-open folder without
// following a link, and put in place of the target only once it is complete, so a failed or
// cancelled download leaves the old file as it was. Messages are Spanish and name `shown`.
class TLocalDownload {
public:
    TLocalDownload(std::shared_ptr<TOpenFolder> folder, std::string target, std::string shown);
    // The file a path names; its folder may be reached through links the user named.
    static TLocalDownload AtPath(const std::string& path);
    ~TLocalDownload();
    TLocalDownload(const TLocalDownload&) = delete;
    TLocalDownload& operator=(const TLocalDownload&) = delete;

    int Fd() const { return File; }
    // As "cp -p": the modification time only; the access time stays.
    void SetModified(std::time_t utc) const;
    void Place();

private:
    int OpenPartial();

    std::shared_ptr<TOpenFolder> Folder;
    std::string Target;
    std::string Shown;
    std::string Part;
    int File = -1;
    bool Replace = false;
    bool Placed = false;
};
