#pragma once

#include <QString>
#include <QStringList>

// The local pane's first folder: the folder named on the command line (`vesk-ftp [folder]`),
// else the user's home folder. The arguments are the program's, its own name first.
QString StartFolder(const QStringList& arguments);
