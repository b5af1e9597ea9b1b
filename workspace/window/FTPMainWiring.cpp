// Which handler each control and menu entry runs. Handlers of later jobs are added here as
// they are written, each through Guarded() so that an error leaving it gets the default
// report.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"

#include <QAction>
#include <QSplitter>

void TFormMain::WireHandlers() {
    connect(Salir1, &QAction::triggered, this, Guarded([this] { Salir1Click(); }));
    connect(Acercade1, &QAction::triggered, this, Guarded([this] { Acercade1Click(); }));
    connect(Ayuda, &QAction::triggered, this, Guarded([this] { Acercade1Click(); }));

    connect(Guardar1, &QAction::triggered, this, Guarded([this] { Guardar1Click(); }));
    connect(Guardarregistro1, &QAction::triggered, this, Guarded([this] { Guardar1Click(); }));
    connect(Borrar3, &QAction::triggered, this, Guarded([this] { Borrar3Click(); }));
    connect(Borrarregistro1, &QAction::triggered, this, Guarded([this] { Borrar3Click(); }));
    connect(Extensionesdetexto1, &QAction::triggered, this,
            Guarded([this] { Extensionesdetexto1Click(); }));
    connect(Sincronizar, &QAction::triggered, this, Guarded([this] { SincronizarClick(); }));

    connect(Splitter1, &QSplitter::splitterMoved, this, &TFormMain::Splitter1Moved);
    connect(Splitter2, &QSplitter::splitterMoved, this, &TFormMain::Splitter2Moved);

    WireConnection();
    WireSecurity();
    WireLocalPane();
    WireOrdering();
    WireDragDrop();
    WireTransfers();
    WireRemotePane();
    WireKeys();
}

void TFormMain::WireEngine() {
    NMFTP1.OnStatus = [this](const std::string& status) { NMFTP1Status(status); };
}
