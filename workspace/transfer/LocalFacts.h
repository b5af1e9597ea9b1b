#pragma once

// What a transfer needs to know of a local file, and the texts it shows for it.

#include "workspace/transfer/TransferUi.h"

#include <QString>

#include <ctime>

enum class TLocalKind { Missing, File, Folder, Other };

// The kind of the entry `name` of the current folder (links followed); `facts` filled for a
// file. `error` holds the system's text when the entry could not be looked at.
TLocalKind LookUpLocal(const QString& name, TFileFacts& facts, QString& error);

// For a file that must be there: false with the system's text in `error` otherwise.
bool ReadLocalFacts(const QString& name, TFileFacts& facts, QString& error);

// "dd/mm/yy hh:mm" in local time, as the panes show dates.
QString LocalDateText(std::time_t utc);

// The system's text for an error number.
QString SystemErrorText(int error);
