/*
 * Turns the settings store's damage reports into message boxes, holding them back until start-up
 * is far enough along. The store calls Found(), which queues file names until StartUpDone() has
 * set Started and shows them directly from then on.
 */
#include "app/DamagedSettings.h"

#include "settings/SettingsStore.h"
#include "workspace/dialogs/MessageBoxes.h"

#include <utility>

TDamagedSettingsNotice::TDamagedSettingsNotice() {
    TSettingsStore::SetDamagedFileNotifier(
        [this](const std::string& kept) { Found(QString::fromStdString(kept)); });
}

// The registered callback captures this object, so it must not outlive it.
TDamagedSettingsNotice::~TDamagedSettingsNotice() {
    TSettingsStore::SetDamagedFileNotifier(nullptr);
}

QString TDamagedSettingsNotice::Text(const QString& keptFile) {
    return QStringLiteral("El archivo de configuración no se podía leer entero. Se rehízo con lo "
                          "que se pudo leer, y el original se guardó como \"%1\".")
        .arg(keptFile);
}

void TDamagedSettingsNotice::StartUpDone(QWidget* parent) {
    Parent = parent;
    {
        TSettingsStore store;
        store.MendDamagedFile(); // reports through Found()
    }
    // Set after the mending, so its report is queued and shown once the store above is destroyed.
    Started = true;
    const QStringList pending = std::exchange(Pending, {});
    for (const QString& kept : pending)
        ShowPlainMessage(Parent, Text(kept));
}

void TDamagedSettingsNotice::Found(const QString& keptFile) {
    if (Started)
        ShowPlainMessage(Parent, Text(keptFile));
    else
        Pending << keptFile;
}
