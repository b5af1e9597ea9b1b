#include "app/StartUp.h"

#include "app/Splash.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/window/FTPMain.h"

#include <QAction>

TStartUp::TStartUp() : SplashForm(std::make_unique<TSplashForm>()) {
    SplashForm->ShowNow();
}

TStartUp::~TStartUp() = default;

void TStartUp::Run(TFormMain& formMain, const std::function<void()>& beforeConnect) {
    RunReportingErrors([&] { formMain.FormCreate(); });
    // The main window was shown after the splash and would hide it for the rest of the start-up.
    SplashForm->KeepAbove(&formMain);
    if (beforeConnect)
        RunReportingErrors(beforeConnect);
    // The connect dialog runs its own modal loop, and a connection attempt waits inside this
    // call as well.
    RunReportingErrors([&] { formMain.Conectar1->trigger(); });
    SplashForm->hide();
    SplashForm.reset();
}
