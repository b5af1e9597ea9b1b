// "Extensiones de texto": the text-extension dialog and the list the window keeps of it.

#include "workspace/window/FTPMain.h"

#include "settings/Exten.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string ConfigKey = "\\Software\\VESK Software\\VESK-FTP\\Config";

bool HasPlacement() {
    TSettingsStore store;
    if (!store.OpenKey(ConfigKey, false))
        return false;
    std::vector<std::string> names;
    store.GetValueNames(names);
    store.CloseKey();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return QString::fromStdString(name).compare(QStringLiteral("Maximized"),
                                                    Qt::CaseInsensitive) == 0;
    });
}

} // namespace

void TFormMain::Extensionesdetexto1Click() {
    // The next start requires a "Config" to hold the placement; one made only for the list
    // would not, so the placement the window has now goes with the list.
    const auto stagePlacement = [this](TSettingsTransaction& change) {
        if (HasPlacement())
            return;
        const QRect outer = frameGeometry();
        change.OpenKey(ConfigKey);
        change.WriteBool("Maximized", isMaximized());
        change.WriteInteger("Left", outer.left());
        change.WriteInteger("Top", outer.top());
        change.WriteInteger("Width", outer.width());
        change.WriteInteger("Height", outer.height());
    };
    const auto dialog = std::make_unique<TExtForm>(this, stagePlacement);
    if (dialog->ShowModal() != TExtForm::mrOk)
        return;
    // An empty list leaves no "Config\Exts" behind; the refill then empties TextExtensions,
    // as the user asked. A failed write never gets here, so the old list stays in use.
    LoadTextExtensions();
    // The remote pane's icons follow the list; through the refresh command, which starts no
    // listing while another engine call waits.
    ActualizarRClick();
}
