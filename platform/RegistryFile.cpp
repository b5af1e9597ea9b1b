/*
 * Stores a settings tree as registry text in one file. Reads go through Load, which parses the
 * file into Cached and reuses that tree while the file's stamp stays the same. Changes go through
 * Rewrite, which takes a lock, reads the file afresh, lets a callback edit the tree and replaces
 * the file, then refreshes the cache. Pointers found in the tree Load returns hold only until the
 * next Load or Rewrite replaces it.
 */
#include "platform/RegistryFile.h"

#include "platform/PrivateFile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What a file holds, with whether it could be read whole (past the bounds is not whole).
struct TReadTree {
    TRegKey Root;
    bool Damaged = false;
};

TReadTree ReadTree(const std::optional<std::string>& bytes) {
    // No bytes gives an empty, undamaged tree, so Damaged also tells Rewrite that there are bytes
    // to keep aside.
    if (!bytes)
        return {};
    TRegScript script = ParseRegText(*bytes);
    TRegTree tree = BuildRegTree(script.Ops);
    return {std::move(tree.Root), script.Damaged() || tree.Refused > 0};
}

std::int64_t Nanoseconds(const timespec& time) {
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A symbolic link stays one: its target is what gets replaced. It is followed only when the
// link and the folder it lies in belong to the user: in a folder others can write, a link they
// planted would make a save replace whatever it points to. Nothing when it is refused.
std::optional<fs::path> ResolveLink(const fs::path& file) {
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return file;
    struct stat folder {};
    // A bare name such as "settings.reg" has no parent path, so the current directory is the
    // folder checked.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (link.st_uid != ::geteuid() || ::stat(dir.c_str(), &folder) != 0 ||
        folder.st_uid != ::geteuid())
        return std::nullopt;
    std::error_code error;
    auto target = fs::weakly_canonical(file, error);
    return error ? std::nullopt : std::optional<fs::path>(target);
}

// Keeps the damaged file's bytes under a name of its own; returns that name.
fs::path KeepAside(const fs::path& file, const std::string& bytes) {
    constexpr int MaxTries = 100;
    for (int n = 0; n < MaxTries; ++n) {
        fs::path kept = AsideName(file, ".broken", n);
        try {
            WriteNewPrivateFile(kept, bytes);
            return kept;
        } catch (const std::system_error& e) {
            // Only a taken name is worth another try; any other failure goes up to Rewrite.
            if (e.code() != std::errc::file_exists)
                throw;
        }
    }
    throw ERegistryWriteError("no free name to keep " + file.string() + " aside");
}

std::vector<std::string> NamesOf(const auto& items) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const auto& item : items)
        names.push_back(item.Name);
    return names;
}

} // namespace

TRegistryFile::TRegistryFile(fs::path file) : File(std::move(file)) {}

std::optional<TRegistryFile::TStamp> TRegistryFile::StampOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    // Device and inode reveal a file replaced by another of the same size; the change time reveals
    // an edit whose modification time was set back.
    return TStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                  std::uint64_t(info.st_size), Nanoseconds(info.st_mtim),
                  Nanoseconds(info.st_ctim)};
}

const TRegKey& TRegistryFile::Load() {
    const std::optional<fs::path> target = ResolveLink(File);
    if (!target) {
        // Without this, a link accepted later could match the old stamp and be answered with the
        // empty tree.
        CachedStamp.reset();
        Cached = TRegKey(); // a refused link reads as empty; writing through it is refused
        return Cached;
    }
    // Taken before reading: a change made meanwhile gives the next read another stamp.
    std::optional<TStamp> stamp = StampOf(*target);
    // A missing file has no stamp, and two empty optionals compare equal, so the first test keeps
    // that case from passing for a cache hit.
    if (stamp && CachedStamp == stamp)
        return Cached;
    // Dropped before the read, so a read that throws cannot leave the old stamp beside an emptied
    // tree.
    CachedStamp.reset();
    try {
        Cached = ReadTree(ReadFileBytes(*target, TLinks::Refuse)).Root;
        CachedStamp = stamp;
    } catch (const std::system_error&) {
        Cached = TRegKey(); // unreadable reads as empty; writing it is refused in Rewrite
    }
    return Cached;
}

void TRegistryFile::Update(const std::function<bool(TRegKey& root)>& change) {
    Rewrite(change, false);
}

bool TRegistryFile::Mend() {
    try {
        // The callback reports no change, so damage alone can cause a write here.
        return Rewrite([](TRegKey&) { return false; }, true);
    } catch (const ERegistryWriteError&) {
        return false;
    }
}

bool TRegistryFile::Rewrite(const std::function<bool(TRegKey& root)>& change, bool mendDamage) {
    const std::optional<fs::path> resolved = ResolveLink(File);
    if (!resolved)
        throw ERegistryWriteError("not following the link " + File.string() +
                                  ": it or its folder belongs to another user");
    const fs::path& target = *resolved;
    fs::path kept;
    try {
        // The folder comes first because the lock file lies in it. The lock is named after the
        // resolved target, so writers that reach the file through different links share one lock.
        MakePrivateDirs(target.parent_path());
        TFileLock lock(target.string() + ".lock");
        // Read again under the lock, not taken from Cached, which may lack another process's
        // changes. A read error ends the rewrite here, before anything is replaced.
        auto bytes = ReadFileBytes(target, TLinks::Refuse);
        TReadTree tree = ReadTree(bytes);
        if (!change(tree.Root) && !(mendDamage && tree.Damaged))
            return false;
        // Checked before anything is written, since a tree past the bounds would not be read back
        // whole.
        if (!RegTreeWithinBounds(tree.Root))
            throw ERegistryWriteError("the settings would pass their bounds");
        std::string text = FormatRegText(tree.Root);
        if (text.size() > MaxPrivateFileBytes)
            throw ERegistryWriteError("the settings would pass their bounds");
        // The copy is made before the replacement, so the damaged bytes are never without a file
        // that holds them.
        if (tree.Damaged)
            kept = KeepAside(target, *bytes);
        ReplaceFileAtomically(target, text);
        // Still under the lock: no writer of ours can come in between.
        Cached = std::move(tree.Root);
        CachedStamp = StampOf(target);
    } catch (const std::system_error& e) {
        if (!kept.empty())
            fs::remove(kept);
        throw ERegistryWriteError(e.what());
    } catch (...) {
        if (!kept.empty())
            fs::remove(kept);
        throw;
    }
    // The lock ended with the try block, so the callback runs without holding it.
    if (!kept.empty() && OnDamagedKept)
        OnDamagedKept(kept);
    return true;
}

bool TRegistryFile::KeyExists(const TRegPath& key) {
    return FindRegKey(Load(), key) != nullptr;
}

bool TRegistryFile::CreateKey(const TRegPath& key) {
    if (!std::all_of(key.begin(), key.end(), IsValidRegKeyName))
        return false;
    if (KeyExists(key))
        return true;
    try {
        Update([&key](TRegKey& root) { return CreateRegKey(root, key); });
        return true;
    } catch (const ERegistryWriteError&) {
        return false;
    }
}

std::optional<TRegValue> TRegistryFile::GetValue(const TRegPath& key, const std::string& name) {
    const TRegKey* found = FindRegKey(Load(), key);
    const TRegValue* value = found ? found->FindValue(name) : nullptr;
    // Handed out as a copy, because a later Load may replace the tree that value points into.
    return value ? std::optional<TRegValue>(*value) : std::nullopt;
}

void TRegistryFile::SetValue(const TRegPath& key, const TRegValue& value) {
    if (!IsValidRegValueName(value.Name))
        throw ERegistryWriteError("value name cannot be stored");
    // The key is looked up under the lock, as another process may have deleted it. Throwing from
    // the callback leaves Rewrite before the file is touched.
    Update([&](TRegKey& root) {
        TRegKey* found = FindRegKey(root, key);
        if (!found)
            throw ERegistryWriteError("the key no longer exists");
        return SetRegValue(*found, value);
    });
}

std::vector<std::string> TRegistryFile::KeyNames(const TRegPath& key) {
    const TRegKey* found = FindRegKey(Load(), key);
    return found ? NamesOf(found->Keys) : std::vector<std::string>{};
}

std::vector<std::string> TRegistryFile::ValueNames(const TRegPath& key) {
    const TRegKey* found = FindRegKey(Load(), key);
    return found ? NamesOf(found->Values) : std::vector<std::string>{};
}

bool TRegistryFile::DeleteKey(const TRegPath& key) {
    // An empty path would mean the root, so it is refused.
    if (key.empty() || !KeyExists(key))
        return false;
    bool deleted = false;
    try {
        // Update returns nothing, so the result leaves through the captured variable; it stays
        // false if the key vanished after the check above.
        Update([&](TRegKey& root) { return deleted = DeleteRegKey(root, key); });
    } catch (const ERegistryWriteError&) {
        return false;
    }
    return deleted;
}

void TRegistryFile::Apply(const std::vector<TRegOp>& ops) {
    Update([&ops](TRegKey& root) {
        bool changed = false;
        // ApplyRegOp stands left of the ||, so it runs for each change; the other way round, the
        // first success would skip the rest. The whole script is one Update, hence one write or
        // none.
        for (const auto& op : ops)
            changed = ApplyRegOp(root, op) || changed;
        return changed;
    });
}
