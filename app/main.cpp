// Program entry: splash, application title, main window and its start-up, message loop.

#include "app/DamagedSettings.h"
#include "app/Screenshot.h"
#include "app/StartFolder.h"
#include "app/StartUp.h"
#include "app/VeskApplication.h"
#include "workspace/FTPMain.h"
#include "workspace/ImageList.h"
#include "workspace/MessageBoxes.h"

#include <QDir>

int main(int argc, char* argv[]) {
    TVeskApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());

    TStartUp startUp;

    // The local pane shows the process's current folder; the program's working folder is
    // seldom where the user's files are.
    QDir::setCurrent(StartFolder(QCoreApplication::arguments()));
    TDamagedSettingsNotice damagedSettings;
    TFormMain formMain;
    TScreenshot screenshot;
    startUp.Run(formMain, [&] {
        RunReportingErrors([&] { damagedSettings.StartUpDone(&formMain); });
        screenshot.Schedule(&formMain);
    });

    if (screenshot.Taken())
        return 0;
    // Closed while the first connection attempt ran ("Salir" or the close box): the message
    // loop has not started, so closing the last window could not end it.
    if (!formMain.isVisible())
        return 0;
    return app.exec();
}
