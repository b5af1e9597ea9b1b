#pragma once

#include "platform/RegistryBackend.h"
#include "platform/RegistryText.h"

#include <filesystem>
#include <functional>

// The settings tree kept in one registry-export text file. Every read parses the file as it is
// now. Every change re-reads it under an advisory lock, applies the change and replaces the
// file atomically (temporary file, flush, rename), so concurrent instances lose nothing.
// The file is private to the user (0600), and so are the folders created for it (0700).
class TRegistryFile : public TRegistryBackend {
public:
    explicit TRegistryFile(std::filesystem::path file);

    // Called after a file with unreadable lines was kept aside under the given name and then
    // rewritten without them.
    std::function<void(const std::filesystem::path& keptFile)> OnDamagedKept;

    // The tree the file holds now; a missing or unreadable file is an empty tree.
    TRegKey Load() const;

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
    std::filesystem::path File;

    // Also rewrites a damaged file when change reports no change, if asked to; true when the
    // file was written.
    bool Rewrite(const std::function<bool(TRegKey& root)>& change, bool mendDamage);
};
