#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Files only the user may read, written so that no reader ever sees half of them.
// Failures throw std::system_error.

// Creates the folder and any missing folder above it, each private to the user (0700).
void MakePrivateDirs(const std::filesystem::path& dir);

// Settings and keys are small; anything larger is not one of ours (or never ends, like a device).
inline constexpr std::size_t MaxPrivateFileBytes = 64u << 20;

// Takes every permission of others away from a folder of the user's own (0700 at most), as it
// may have been made by another program; a missing folder, a link or another user's folder
// is left alone.
void TightenPrivateDir(const std::filesystem::path& dir);

// Whether opening a file may follow a symbolic link in its last name.
enum class TLinks { Follow, Refuse };

// The whole file, or nothing when it does not exist. Files over MaxPrivateFileBytes are refused,
// and so is a link when links are refused.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file,
                                         TLinks links = TLinks::Follow);

// Creates a file that must not exist yet (0600), writes and flushes it.
void WriteNewPrivateFile(const std::filesystem::path& file, std::string_view bytes);

// Creates the file with its whole content at once (0600) unless it exists already; false then.
// A reader never sees it empty or half written.
bool PublishPrivateFileOnce(const std::filesystem::path& file, std::string_view bytes);

// Writes a temporary file (0600) in the same folder, flushes it and renames it over the file.
void ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Renames the file to "<file><tag>-<local time>", with "-<n>" added when that name is taken,
// never replacing another file; returns the new name.
std::filesystem::path MoveAside(const std::filesystem::path& file, const std::string& tag);

// "<file><tag>-<local time>" and, from the second try on, "-<n>" after it.
std::filesystem::path AsideName(const std::filesystem::path& file, const std::string& tag,
                                int tryNo);

// $variable when it names an absolute folder, else the home folder joined with fallback.
std::filesystem::path XdgFolder(const char* variable, const char* fallbackBelowHome);

// An exclusive advisory lock on a lock file (created 0600, never through a link), held for the
// object's life.
class TFileLock {
public:
    explicit TFileLock(const std::filesystem::path& lockFile);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int Fd = -1;
};
