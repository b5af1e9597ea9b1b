// The window's placement in the settings store: read at start, written at destruction.

#include "workspace/FTPMain.h"

#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"

static const char* const ConfigKey = "Software\\VESK Software\\VESK-FTP\\Config";

void TFormMain::ReadPlacement() {
    TSettingsStore store;
    if (!store.OpenKey(ConfigKey, false))
        return;
    try {
        if (store.ReadBool("Maximized")) {
            setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            // All four are read before any is applied, so a missing one leaves the built-in
            // placement whole.
            const int left = store.ReadInteger("Left");
            const int top = store.ReadInteger("Top");
            const int width = store.ReadInteger("Width");
            const int height = store.ReadInteger("Height");
            ApplyOuterGeometry(QRect(left, top, width, height));
        }
    } catch (...) {
        store.CloseKey();
        throw;
    }
    store.CloseKey();
}

// The placement values belong together: they are stored as one change.
void TFormMain::FormDestroy() {
    TSettingsStore store;
    TSettingsTransaction change(store);
    change.OpenKey(ConfigKey);
    if (isMaximized()) {
        change.WriteBool("Maximized", true);
    } else {
        const QRect outer = frameGeometry();
        change.WriteBool("Maximized", false);
        change.WriteInteger("Left", outer.left());
        change.WriteInteger("Top", outer.top());
        change.WriteInteger("Width", outer.width());
        change.WriteInteger("Height", outer.height());
    }
    change.Commit();
}
