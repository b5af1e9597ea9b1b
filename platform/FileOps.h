#pragma once

// Changes to local files that never lose data they were not asked to touch: a rename never
// replaces an existing entry, and deleting never follows a symbolic link. Names are relative
// to the process's current folder.

#include <QString>

#include <functional>

// Renames the entry `from` to `to` in the current folder, a file or a folder alike, only when
// no entry named `to` exists; the check and the rename are one step. False when refused or
// failed: `to` exists, is empty or holds "/", or the file system cannot rename that way.
bool RenameNoReplace(const QString& from, const QString& to);
// The same in `folder` (a path; empty: the current folder), for a caller whose current folder
// may have moved on.
bool RenameNoReplaceIn(const QString& folder, const QString& from, const QString& to);

// Renames the file `from` to `to` in one step, replacing a file named `to`: the way a download
// finished in "NOMBRE.part" takes the target's place. False (errno set) when it failed; `to` is
// then untouched.
bool RenameOver(const QString& from, const QString& to);

// Copies the file `from` to a new file `to`; an existing `to` is never replaced. False (errno
// set) when it failed; a partial copy is removed.
bool CopyFileNoReplace(const QString& from, const QString& to);

// Deletes the file `name`; a symbolic link is removed itself, never what it points to. A folder
// is not deleted. False when it failed.
bool DeleteFileEntry(const QString& name);

// Deletes the folder `name` with everything in it, as far as the answers allow:
// - each file and each symbolic link (also one to a folder) is deleted only when
//   `confirmFile(its name)` answers true; links are never entered;
// - the files of a folder go first, in the order the file system gives them, then its
//   subfolders, each by the same rule; names that begin with "." are left alone;
// - `stopRequested()` is asked before each item; once it answers true nothing more is deleted;
// - each folder is removed at the end of its turn, which fails silently while it is not empty.
// When `name` is itself a symbolic link, it is asked about and removed like a file. The
// process's current folder never changes.
void DeleteTree(const QString& name, const std::function<bool(const QString&)>& confirmFile,
                const std::function<bool()>& stopRequested);
