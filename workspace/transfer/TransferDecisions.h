#pragma once

// The decisions of a transfer over an existing target, apart from any window or server.

#include "workspace/transfer/TransferUi.h"

#include <QString>

#include <functional>

// What becomes of one file once its question is answered.
enum class TFileAction { Replace, Resume, Rename, Skip, Cancel };

// "Si es más nuevo" replaces when the source is newer; where either date is unknown, when the
// sizes differ. "Reanudar" where it cannot apply (an answer for all) leaves the file alone.
TFileAction DecideExisting(TExistingAnswer answer, const TFileFacts& source,
                           const TFileFacts& target, bool resumeAllowed);

// The first name of the form "nombre (1).ext", "nombre (2).ext", ... for which `taken` answers
// false; the extension is the text after the last dot (none for a dot file). Bounded: empty
// when the first 9999 are all taken.
QString FreeName(const QString& name, const std::function<bool(const QString&)>& taken);

// "Aplicar a todos": the answer kept for every later question of one command.
class TExistingPolicy {
public:
    bool HasAnswer() const { return Kept; }
    TExistingAnswer Answer() const { return KeptAnswer; }
    void Take(const TExistingChoice& choice) {
        if (choice.ApplyToAll) {
            Kept = true;
            KeptAnswer = choice.Answer;
        }
    }

private:
    bool Kept = false;
    TExistingAnswer KeptAnswer = TExistingAnswer::Cancel;
};
