// Program entry: splash, application title, main window and its start-up, message loop.

#include "app/DamagedSettings.h"
#include "app/InformationRequest.h"
#include "app/Screenshot.h"
#include "app/StartFolder.h"
#include "app/StartUp.h"
#include "app/VeskApplication.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ImageList.h"
#include "workspace/window/FTPMain.h"

#include <iostream>

int main(int argc, char* argv[]) {
    if (AnswerInformationRequest(argc, argv, std::cout))
        return 0;
    TVeskApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());

    TStartUp startUp;

    TDamagedSettingsNotice damagedSettings;
    TFormMain formMain;
    // The folder the program is started from is seldom where the user's files are; the window
    // moves there only after the first-start import has looked for its script here.
    formMain.LocalStartFolder = StartFolder(QCoreApplication::arguments());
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
