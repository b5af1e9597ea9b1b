#pragma once

#include <QString>

#include <functional>

class QObject;

// Opens the file at `path` with the desktop's default application for its type (xdg-open).
// When none could open it, `failed` runs later from the event loop, as long as `context`
// lives; the opener's own words, in the desktop's language or none, are not shown.
void OpenWithDefaultApplication(const QString& path, QObject* context,
                                std::function<void()> failed);
