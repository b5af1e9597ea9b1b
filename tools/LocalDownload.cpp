/*
 * Receives a download in a partial file beside its target and puts it in the target's place once
 * it is complete. The constructor checks the target and opens the partial file; the caller writes
 * through the descriptor, may call SetModified, and finishes with Place. If Place is not reached
 * or fails, the destructor removes the partial file. File, Part and Placed record how far this has
 * gone.
 */
#include "tools/LocalDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// A partial file may stand under any of these names; more taken than that, and the get fails.
constexpr int PartialTries = 10;

std::string SystemText(int error) {
    return std::strerror(error);
}

} // namespace

TLocalDownload::TLocalDownload(std::shared_ptr<TOpenFolder> folder, std::string target,
                               std::string shown)
    : Folder(std::move(folder)), Target(std::move(target)), Shown(std::move(shown)) {
    // The target is looked up inside Folder, so it must be a single name; a slash or ".." would
    // lead out of it.
    if (Target.empty() || Target == "." || Target == ".." || Target.find('/') != std::string::npos)
        throw std::runtime_error(Shown + " no es un nombre de archivo");
    const TLocalEntry existing = LookUpAt(*Folder, Target);
    if (existing.Kind == TLocalEntryKind::Link)
        throw std::runtime_error(Shown + " es un enlace simbólico; no se sigue");
    if (existing.Kind != TLocalEntryKind::Missing && existing.Kind != TLocalEntryKind::File)
        throw std::runtime_error(Shown + " existe y no es un archivo");
    Replace = existing.Kind == TLocalEntryKind::File;
    // If OpenPartial throws, the destructor does not run, but then no partial file is left open
    // either.
    File = OpenPartial();
}

TLocalDownload TLocalDownload::AtPath(const std::string& local) {
    const std::filesystem::path path(local);
    const std::string target = path.filename().string();
    if (target.empty() || target == "." || target == "..")
        throw std::runtime_error(local + " no es un nombre de archivo");
    // "docs/a.txt" opens docs with the target a.txt; a bare "a.txt" uses the current folder.
    std::shared_ptr<TOpenFolder> folder =
        TOpenFolder::Open(path.has_parent_path() ? path.parent_path().string() : ".");
    if (!folder)
        throw std::runtime_error("no se puede abrir la carpeta de " + local + ": " +
                                 SystemText(errno));
    return TLocalDownload(std::move(folder), target, local);
}

TLocalDownload::~TLocalDownload() {
    if (File >= 0)
        ::close(File);
    // Part is empty until a partial file has been created, and after Place that file is the
    // target, so neither case removes anything.
    if (!Placed && !Part.empty())
        RemoveOwnPartial(*Folder, Part, Target);
}

void TLocalDownload::SetModified(std::time_t utc) const {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time in whole seconds. Needs the descriptor open, so call it before Place.
    const timespec times[2] = {{0, UTIME_OMIT}, {utc, 0}};
    if (::futimens(File, times) != 0)
        throw std::runtime_error("no se puede poner la fecha a " + Shown);
}

void TLocalDownload::Place() {
    ::close(std::exchange(File, -1));
    // File is already -1 here, so the destructor will not close it twice. On failure Placed stays
    // false and the destructor clears up.
    if (!PlacePartial(*Folder, Part, Target, Replace))
        throw std::runtime_error("no se puede poner " + Part + " en lugar de " + Shown + ": " +
                                 SystemText(errno));
    Placed = true;
}

int TLocalDownload::OpenPartial() {
    const std::size_t nameMax = NameMaxOf(*Folder);
    for (int tryNo = 0; tryNo < PartialTries; ++tryNo) {
        const std::string name = PartialName(Target, tryNo, nameMax);
        // One of ours from an earlier get that failed is made anew; anything else is left.
        RemoveOwnPartial(*Folder, name, Target);
        const int file = CreatePartial(*Folder, name, Target);
        if (file >= 0) {
            // Recorded only after creation succeeded, so the destructor never goes after a name
            // this object did not create.
            Part = name;
            return file;
        }
        // EEXIST means the name is taken and the next number is tried, up to ten in all. Other
        // errors end the search at once.
        if (errno != EEXIST)
            throw std::runtime_error("no se puede crear " + name + ": " + SystemText(errno));
    }
    throw std::runtime_error("no queda ningún nombre libre para el archivo parcial de " + Shown);
}
