#include "platform/OpenFile.h"

#include <QDesktopServices>
#include <QUrl>

void OpenWithDefaultApplication(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
