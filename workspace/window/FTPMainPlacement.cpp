// The window's placement in the settings store: read at start, written at destruction.

#include "workspace/window/FTPMain.h"

#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

static const char* const ConfigKey = "Software\\VESK Software\\VESK-FTP\\Config";

// The log's height as the user left it, kept beside the placement; stores written before it was
// kept have none.
static const char* const LogHeightValue = "LogHeight";

// How much of a window stays on the screen, so that it can be reached and moved.
static constexpr qint64 Grip = 50;

// Stored values are anybody's: a width of 0x7fffffff would make the window ask for gigabytes
// of pixels at every start, and a window far off the screen cannot be reached. The size is
// kept within the screen, and enough of the window on it to take hold of its title bar.
static QRect FitToScreen(qint64 left, qint64 top, qint64 width, qint64 height, QSize minimum) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, minimum.width(), minimum.height());
    const QRect area = screen->availableVirtualGeometry();
    width = std::clamp<qint64>(width, minimum.width(), std::max(area.width(), minimum.width()));
    height =
        std::clamp<qint64>(height, minimum.height(), std::max(area.height(), minimum.height()));
    left = std::clamp<qint64>(left, area.left() - width + Grip, area.right() + 1 - Grip);
    top =
        std::clamp<qint64>(top, area.top(), std::max<qint64>(area.top(), area.bottom() + 1 - Grip));
    return QRect(int(left), int(top), int(width), int(height));
}

// A stored height is anybody's: one the screen could not hold with the window's limit is left
// alone. A window not yet at its size (maximized at the next show) gets it once there is room.
void TFormMain::ApplyStoredLogHeight(int height) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableVirtualGeometry().height() : 0;
    if (height <= 3 || height >= screenHeight - 240)
        return;
    SetLogHeight(height);
}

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
            ApplyOuterGeometry(FitToScreen(left, top, width, height, minimumSize()));
        }
        if (store.ValueExists(LogHeightValue))
            ApplyStoredLogHeight(store.ReadInteger(LogHeightValue));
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
    change.WriteInteger(LogHeightValue, AcceptedLogHeight);
    change.Commit();
}
