#pragma once

#include "platform/RegistryBackend.h"
#include "platform/RegistryText.h"

#include <cstdint>
#include <filesystem>
#include <functional>

// The settings tree kept in one registry-export text file. Reads see the file as it is now: a
// parsed copy is kept and parsed again only when the file has changed (another inode, size or
// time). Every change re-reads the file under an advisory lock, applies the change and replaces
// the file atomically (temporary file, flush, rename), so concurrent instances lose nothing.
// A tree past the bounds of RegistryText.h is not stored. The file is private to the user
// (0600), and so are the folders created for it (0700).
class TRegistryFile : public TRegistryBackend {
public:
    explicit TRegistryFile(std::filesystem::path file);

    // Called after a file with unreadable lines was kept aside under the given name and then
    // rewritten without them.
    std::function<void(const std::filesystem::path& keptFile)> OnDamagedKept;

    // The tree the file holds now; a missing or unreadable file is an empty tree. Valid until
    // the next call on this object.
    const TRegKey& Load();

    bool KeyExists(const TRegPath& key) override;
    bool CreateKey(const TRegPath& key) override;
    std::optional<TRegValue> GetValue(const TRegPath& key, const std::string& name) override;
    void SetValue(const TRegPath& key, const TRegValue& value) override;
    std::vector<std::string> KeyNames(const TRegPath& key) override;
    std::vector<std::string> ValueNames(const TRegPath& key) override;
    bool DeleteKey(const TRegPath& key) override;
    void Apply(const std::vector<TRegOp>& ops) override;
    void Update(const std::function<bool(TRegKey& root)>& change) override;
    bool Mend() override;

private:
    // Tells one version of the file from another.
    struct TStamp {
        std::uint64_t Device = 0, Inode = 0, Size = 0;
        std::int64_t Modified = 0, Changed = 0; // nanoseconds
        bool operator==(const TStamp&) const = default;
    };

    std::filesystem::path File;
    TRegKey Cached;
    std::optional<TStamp> CachedStamp;

    static std::optional<TStamp> StampOf(const std::filesystem::path& file);

    // Also rewrites a damaged file when change reports no change, if asked to; true when the
    // file was written.
    bool Rewrite(const std::function<bool(TRegKey& root)>& change, bool mendDamage);
};
