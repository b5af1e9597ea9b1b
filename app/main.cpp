// Program entry: splash, application title, main window and its start-up, message loop.

#include "app/DamagedSettings.h"
#include "app/Screenshot.h"
#include "app/Splash.h"
#include "app/StartFolder.h"
#include "app/VeskApplication.h"
#include "workspace/FTPMain.h"
#include "workspace/ImageList.h"
#include "workspace/MessageBoxes.h"

#include <QAction>
#include <QDir>

#include <memory>

int main(int argc, char* argv[]) {
    TVeskApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());

    auto splash = std::make_unique<TSplashForm>();
    splash->ShowNow();

    // The local pane shows the process's current folder; the program's working folder is
    // seldom where the user's files are.
    QDir::setCurrent(StartFolder(QCoreApplication::arguments()));
    TDamagedSettingsNotice damagedSettings;
    TFormMain formMain;
    RunReportingErrors([&] { formMain.FormCreate(); });
    RunReportingErrors([&] { damagedSettings.StartUpDone(&formMain); });
    TScreenshot screenshot;
    screenshot.Schedule(&formMain);
    // The last step of the start-up: the connect command, as if chosen from the menu. Its
    // dialog runs its own modal loop while the splash is still on screen.
    RunReportingErrors([&] { formMain.Conectar1->trigger(); });

    splash->hide();
    splash.reset();
    if (screenshot.Taken())
        return 0;
    // Closed while the first connection attempt ran ("Salir" or the close box): the message
    // loop has not started, so closing the last window could not end it.
    if (!formMain.isVisible())
        return 0;
    return app.exec();
}
