/*
 * Maps the user's answer about an existing target to an action, and finds an unused numbered name
 * when the answer is to rename. It touches no files itself: facts and the test for taken names
 * come from the caller.
 */
#include "workspace/transfer/TransferDecisions.h"

namespace {

bool SourceIsNewer(const TFileFacts& source, const TFileFacts& target) {
    // Equal times are not newer, so the file is skipped.
    if (source.Modified >= 0 && target.Modified >= 0)
        return source.Modified > target.Modified;
    // With a date missing, sizes 100 and 100 skip, 100 and 90 replace.
    return source.Size != target.Size;
}

constexpr int MaxNameNumber = 9999;

} // namespace

TFileAction DecideExisting(TExistingAnswer answer, const TFileFacts& source,
                           const TFileFacts& target, bool resumeAllowed) {
    switch (answer) {
    case TExistingAnswer::Overwrite:
        return TFileAction::Replace;
    case TExistingAnswer::IfNewer:
        return SourceIsNewer(source, target) ? TFileAction::Replace : TFileAction::Skip;
    case TExistingAnswer::Resume:
        return resumeAllowed ? TFileAction::Resume : TFileAction::Skip;
    case TExistingAnswer::Rename:
        return TFileAction::Rename;
    case TExistingAnswer::Skip:
        return TFileAction::Skip;
    case TExistingAnswer::Cancel:
        break;
    }
    return TFileAction::Cancel;
}

QString FreeName(const QString& name, const std::function<bool(const QString&)>& taken) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts no extension: ".profile" becomes ".profile (1)", while "a.tar.gz"
    // becomes "a.tar (1).gz".
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    for (int number = 1; number <= MaxNameNumber; ++number) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(extension);
        if (!taken(candidate))
            return candidate;
    }
    return {};
}
