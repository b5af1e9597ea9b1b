// The window's placement in the settings store: read at start, written at destruction.

#include "workspace/FTPMain.h"

#include "settings/SettingsStore.h"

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

void TFormMain::FormDestroy() {
    TSettingsStore store;
    if (!store.OpenKey(ConfigKey, true))
        throw ERegistryException("Failed to set data for 'Maximized'");
    try {
        if (isMaximized()) {
            store.WriteBool("Maximized", true);
        } else {
            const QRect outer = frameGeometry();
            store.WriteBool("Maximized", false);
            store.WriteInteger("Left", outer.left());
            store.WriteInteger("Top", outer.top());
            store.WriteInteger("Width", outer.width());
            store.WriteInteger("Height", outer.height());
        }
    } catch (...) {
        store.CloseKey();
        throw;
    }
    store.CloseKey();
}
