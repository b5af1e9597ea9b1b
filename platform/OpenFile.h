#pragma once

#include <QString>

// Opens the file at `path` with the desktop's default application for its type. The outcome
// is not reported.
void OpenWithDefaultApplication(const QString& path);
