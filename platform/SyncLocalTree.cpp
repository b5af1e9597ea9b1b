/*
 * Lists a local folder tree for a sync, adds checksums to chosen files of that list, and keeps a
 * record file per remote key in the tree's root. The walk goes down from an opened root, and each
 * name it meets becomes an entry or a skip with its reason, save the record files, which are
 * passed over silently. Checksums are a second step: they need the tree from the walk, because the
 * requested paths are matched against its entries. A root that cannot be opened throws, except
 * when reading the record, where it counts as having none.
 */
#include "platform/SyncLocalTree.h"

#include "platform/LocalTarget.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace {

// Both the naming and the recognising of records use this. After a change, records already on disk
// would be listed as ordinary files.
constexpr const char* RecordPrefix = ".vesk-sync-";

std::string SystemText(int error) {
    return std::strerror(error);
}

// A descriptor closed with its owner.
class TFd {
public:
    // Takes over the descriptor. A negative one is accepted and never closed, so the result of an
    // open can be wrapped before it is tested.
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    // A copy would close the same number twice, and by the second time it may belong to another
    // file.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// "<target>.part" or "<target>~<n>.part": the target it would be the partial file of, or "".
std::string PartialTarget(const std::string& name) {
    static const std::string Suffix = ".part";
    if (name.size() <= Suffix.size() ||
        name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        return {};
    std::string target = name.substr(0, name.size() - Suffix.size());
    // Only digits after the last tilde are cut: "a.txt~2.part" gives "a.txt", but "a~b.part" gives
    // "a~b" and "a~.part" gives "a~". With "~1.part" nothing is left, which the caller takes as
    // not a partial file.
    const std::size_t tilde = target.rfind('~');
    if (tilde != std::string::npos && tilde + 1 < target.size() &&
        std::all_of(target.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, target.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        target.resize(tilde);
    return target;
}

// Depth counts from 1 for the names directly in the root. A folder's entry is added before those
// of its contents, so parents come first in Tree.Entries.
class TLocalWalk {
public:
    TSyncTree Tree;

    void Walk(const TOpenFolder& folder, const std::string& prefix, int depth) {
        // closedir closes the descriptor given to fdopendir, while the folder's own must stay open
        // for Visit, hence the duplicate.
        const int listFd = ::dup(folder.Fd());
        if (listFd < 0) {
            Skip(prefix, SystemText(errno));
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
        if (!dir) {
            ::close(listFd);
            // Visit has already added this folder to Entries, so it now stands in both lists. For
            // the root the path is empty.
            Skip(prefix, SystemText(errno));
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        // Byte order, so the result does not depend on how the file system lists names: "B" comes
        // before "a".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            Visit(folder, prefix, name, depth);
    }

private:
    void Skip(const std::string& path, std::string reason) {
        Tree.Skipped.push_back({path, std::move(reason)});
    }

    void Visit(const TOpenFolder& folder, const std::string& prefix, const std::string& name,
               int depth) {
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        // Records live only in the root; the same name further down is treated like any other.
        if (depth == 1 && IsSyncRecordName(name))
            return;
        // The control connection could not carry the name.
        if (name.find_first_of("\r\n") != std::string::npos) {
            Skip(path, "nombre con salto de línea");
            return;
        }
        // The server's side leaves such names out as well: neither side acts on them.
        if (std::any_of(name.begin(), name.end(), [](char c) {
                // Where char is signed, the bytes of accented UTF-8 letters are negative and would
                // pass for control characters without this cast.
                const auto byte = static_cast<unsigned char>(c);
                return byte < 0x20 || byte == 0x7F;
            })) {
            Skip(path, "nombre con caracteres de control");
            return;
        }
        struct stat info {};
        // Describes a link itself and not what it points to; otherwise the link test below could
        // never be true.
        if (::fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            Skip(path, SystemText(errno));
            return;
        }
        if (S_ISLNK(info.st_mode)) {
            Skip(path, "enlace simbólico");
            return;
        }
        if (S_ISREG(info.st_mode)) {
            const std::string target = PartialTarget(name);
            // The name is only a first filter: a ".part" file that IsOwnPartial does not recognise
            // is listed as usual.
            if (!target.empty() && IsOwnPartial(folder, name, target)) {
                Skip(path, "archivo parcial de una transferencia sin terminar");
                return;
            }
            TSyncEntry entry;
            entry.Path = path;
            entry.Size = info.st_size;
            // Whole seconds only: 10.9 s is kept as 10.
            entry.ModifiedUtc = info.st_mtim.tv_sec;
            Tree.Entries.push_back(std::move(entry));
            return;
        }
        if (!S_ISDIR(info.st_mode)) {
            Skip(path, "no es un archivo ni una carpeta");
            return;
        }
        // Only folders get here, so ".git" as a folder is skipped while a file called ".profile"
        // has already been listed.
        if (name[0] == '.') {
            Skip(path, "carpeta cuyo nombre empieza por punto");
            return;
        }
        // Bounds the recursion. A folder at the last level is left out itself, while files beside
        // it are listed.
        if (depth >= SyncMaxDepth) {
            Skip(path, "pasa el límite de " + std::to_string(SyncMaxDepth) + " niveles");
            return;
        }
        // Opened before its entry is added, so a folder that cannot be opened appears among the
        // skipped only.
        const std::shared_ptr<TOpenFolder> child = TOpenFolder::OpenIn(folder, name);
        if (!child) {
            Skip(path, SystemText(errno));
            return;
        }
        TSyncEntry entry;
        entry.Path = path;
        entry.Kind = TSyncEntryKind::Folder;
        entry.ModifiedUtc = info.st_mtim.tv_sec;
        Tree.Entries.push_back(std::move(entry));
        Walk(*child, path, depth + 1);
    }
};

// --- Checksums ---

uint32_t Crc32Update(uint32_t crc, const unsigned char* data, std::size_t size) {
    // Built once, on first use. Each entry is one byte put through eight single-bit steps: 128
    // shifts down to 1 in seven, and the eighth gives 0xEDB88320. The running value goes in and
    // out uninverted, so blocks can be chained; the caller sets the start value and inverts at the
    // end.
    static const std::array<uint32_t, 256> Table = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();
    for (std::size_t i = 0; i < size; ++i)
        crc = Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::string Hex(const unsigned char* data, std::size_t size) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += Digits[data[i] >> 4];
        text += Digits[data[i] & 15];
    }
    return text;
}

// The sum of the regular file `path` under the root, never through a link; "" when unreadable.
std::string FileChecksum(const TOpenFolder& root, const std::string& path, TChecksumKind kind) {
    // Null stands for the root. For "a/b/c.txt" the loop opens "a", then "b" inside it, and leaves
    // start at 4, so "c.txt" is opened last. O_NOFOLLOW on a whole path would guard its last part
    // only.
    std::shared_ptr<TOpenFolder> folder;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', start)) {
        folder = TOpenFolder::OpenIn(folder ? *folder : root, path.substr(start, slash - start));
        if (!folder)
            return {};
        start = slash + 1;
    }
    // The file may have changed since the walk. O_NONBLOCK keeps the open from waiting for a
    // writer if a FIFO now has the name, and the fstat below then turns it away.
    const int file = ::openat((folder ? *folder : root).Fd(), path.substr(start).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return {};
    TFd owner(file);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // Null selects CRC-32, the case for any kind but these three.
    const EVP_MD* md = kind == TChecksumKind::Sha256 ? EVP_sha256()
                       : kind == TChecksumKind::Sha1 ? EVP_sha1()
                       : kind == TChecksumKind::Md5  ? EVP_md5()
                                                     : nullptr;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (md && (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1))
        return {};
    uint32_t crc = 0xFFFFFFFFu;
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (md)
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        else
            crc = Crc32Update(crc, buffer.data(), static_cast<std::size_t>(got));
    }
    if (!md) {
        // Eight digits and the closing zero. Leading zeros are kept, so an empty file gives
        // "00000000".
        char text[9] = {};
        std::snprintf(text, sizeof text, "%08x", crc ^ 0xFFFFFFFFu);
        return text;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return {};
    return Hex(digest.data(), length);
}

std::shared_ptr<TOpenFolder> OpenRoot(const std::string& root) {
    std::shared_ptr<TOpenFolder> folder = TOpenFolder::Open(root);
    if (!folder)
        throw std::runtime_error("no se puede abrir la carpeta " + root + ": " + SystemText(errno));
    return folder;
}

} // namespace

TSyncTree ReadLocalTree(const std::string& root) {
    const std::shared_ptr<TOpenFolder> folder = OpenRoot(root);
    TLocalWalk walk;
    walk.Walk(*folder, "", 1);
    // A member of a local object is not moved by a plain return; without the move the whole tree
    // would be copied.
    return std::move(walk.Tree);
}

void AddLocalChecksums(const std::string& root, TChecksumKind kind,
                       const std::vector<std::string>& paths, TSyncTree& tree) {
    if (kind == TChecksumKind::None)
        return;
    const std::shared_ptr<TOpenFolder> folder = OpenRoot(root);
    // Points into tree.Entries, which must not grow or shrink while this map is in use.
    std::unordered_map<std::string, TSyncEntry*> byPath;
    for (TSyncEntry& entry : tree.Entries)
        if (entry.Kind == TSyncEntryKind::File)
            byPath.emplace(entry.Path, &entry);
    // Paths that are not files of the tree are ignored. A file that cannot be read gets an empty
    // checksum, and the others go on.
    for (const std::string& path : paths) {
        const auto it = byPath.find(path);
        if (it != byPath.end())
            it->second->Checksum = FileChecksum(*folder, path, kind);
    }
}

// 64-bit FNV-1a of the key, so the same key finds its record again in a later run. An empty key
// gives ".vesk-sync-cbf29ce484222325".
std::string SyncRecordName(const std::string& remoteKey) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : remoteKey) {
        // Without the cast, a byte from 0x80 up could be sign-extended and change the name from
        // one platform to another.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return RecordPrefix + std::string(text);
}

// Matches the records of every remote key, and also the temporary file a write may leave behind.
bool IsSyncRecordName(const std::string& name) {
    return name.rfind(RecordPrefix, 0) == 0;
}

// A missing or unopenable record gives an empty one instead of an error, as before a first sync.
TSyncRecord ReadSyncRecordFile(const std::string& root, const std::string& remoteKey) {
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {};
    TFd owner(folder);
    const int file = ::openat(folder, SyncRecordName(remoteKey).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return {};
    TFd fileOwner(file);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return ParseSyncRecord(text);
}

void WriteSyncRecordFile(const std::string& root, const std::string& remoteKey,
                         const TSyncRecord& record) {
    const std::shared_ptr<TOpenFolder> folder = OpenRoot(root);
    const std::string name = SyncRecordName(remoteKey);
    // In the same folder, so that the rename stays within one file system.
    const std::string temporary = name + ".nuevo";
    ::unlinkat(folder->Fd(), temporary.c_str(), 0);
    // O_EXCL refuses an existing name, so a leftover from an interrupted write has to be removed
    // first.
    TFd file(::openat(folder->Fd(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        throw std::runtime_error("no se puede escribir el registro de sincronización: " +
                                 SystemText(errno));
    const std::string text = SyncRecordText(record);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(file.Get(), text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // Saved first, since unlinkat may overwrite errno.
            const int error = errno;
            ::unlinkat(folder->Fd(), temporary.c_str(), 0);
            throw std::runtime_error("no se puede escribir el registro de sincronización: " +
                                     SystemText(error));
        }
        written += static_cast<std::size_t>(put);
    }
    // Replaces the old record in one step: whoever opens the name finds the old text or the new,
    // never a half-written one.
    if (::renameat(folder->Fd(), temporary.c_str(), folder->Fd(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder->Fd(), temporary.c_str(), 0);
        throw std::runtime_error("no se puede escribir el registro de sincronización: " +
                                 SystemText(error));
    }
}
