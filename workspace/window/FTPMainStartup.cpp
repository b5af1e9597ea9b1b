// The start-up sequence that runs once the window has been constructed.

#include "workspace/window/FTPMain.h"

#include "settings/FirstStart.h"
#include "settings/SettingsStore.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"

#include <QCoreApplication>
#include <QDir>

void TFormMain::FormCreate() {
    TextExtensions.clear();

    {
        TSettingsStore store;
        ImportSettingsScriptIfFirstStart(store,
                                         QCoreApplication::applicationDirPath().toStdString());
    }

    try {
        ReadPlacement();
    } catch (const ERegistryException& error) {
        // The rest of the start-up does not depend on the placement: report and go on with
        // the built-in one.
        ShowErrorReport(QString::fromStdString(error.what()));
    }

    LoadTextExtensions();

    NMFTP1.ReportLevel = 2;
    NMFTP1.ParseList = true;
    NMFTP1.Vendor = NMOS_AUTO;

    TransferMode = 0;
    CurrentType = 0;

    LocalSmallIcons.Clear();
    LocalLargeIcons.Clear();
    ListView1->SetSmallImages(&LocalSmallIcons);
    ListView1->SetLargeImages(&LocalLargeIcons);

    LoadLocalDrives();
    ChangeLocalDir(LocalStartFolder.isEmpty() ? QDir::currentPath() : LocalStartFolder);

    const QRect placed = frameGeometry();
    show();
    // A window manager adds its frame only now; stored sizes are outer sizes.
    if (!isMaximized() && frameGeometry().size() != placed.size())
        ApplyOuterGeometry(placed);

    AddLogLine(QStringLiteral("WINSOCK"));
    for (const std::string& line : NMFTP1.WinsockInfo)
        AddLogLine(QString::fromStdString(line));
}

void TFormMain::LoadTextExtensions() {
    TextExtensions.clear();
    TSettingsStore store;
    if (!store.OpenKey("Software\\VESK Software\\VESK-FTP\\Config\\Exts", false))
        return;
    std::vector<std::string> names;
    store.GetValueNames(names);
    store.CloseKey();
    for (const std::string& name : names)
        TextExtensions.append(QString::fromStdString(name));
    TextExtensions.sort(Qt::CaseInsensitive);
}
