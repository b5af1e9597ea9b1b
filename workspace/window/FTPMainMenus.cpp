// Image lists, the main menu, the popup menus and the main toolbar.

#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

namespace {

// Builds the window's picture lists, popup menus, menu bar and top toolbar, and leaves the
// resulting actions in members of the form for other code to connect, check and enable. The
// helpers create named actions and menus. Icons are picked by position, so LoadImageLists has to
// run before the methods that ask for them. CreateToolBar1 also inserts entries into the FTP1
// menu, so CreateMenus has to run before it.
QAction* NewAction(QObject* owner, const char* name, const QString& text, bool enabled = true) {
    // The parent only settles ownership: the action is deleted with its owner, but shows nowhere
    // until it is added to a menu or toolbar.
    auto* action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

// The fourth argument picks the overload: a bool goes to the version above, a QIcon comes here and
// moves the enabled flag to fifth place. An empty QIcon() gives an entry without a picture.
QAction* NewAction(QObject* owner, const char* name, const QString& text, const QIcon& icon,
                   bool enabled = true) {
    QAction* action = NewAction(owner, name, text, enabled);
    action->setIcon(icon);
    return action;
}

QMenu* NewMenu(QWidget* owner, const char* name, const QString& title) {
    auto* menu = new QMenu(title, owner);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// A popup entry with a key that acts while the popup's control has the focus; the entry is
// added to that control once it exists (see CreatePanes).
QAction* PopupEntry(QMenu* menu, const char* name, const QString& text, const QIcon& icon,
                    QKeySequence key, bool enabled) {
    QAction* action = NewAction(menu, name, text, icon, enabled);
    action->setShortcut(key);
    // The popups reuse keys: Delete and F10 are in both pane menus, and F2 is in those and in
    // LogMenu. With the default window-wide context Qt would find such a key ambiguous and trigger
    // none of its entries.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    menu->addAction(action);
    return action;
}

// Fills four action members through their addresses. The three arrays run in step, so callers must
// pass members and names in the order of the captions: index 2 is "Lista", index 3 "Detalles",
// which starts checked.
void AddStyleEntries(QMenu* menu, std::array<QAction**, 4> entries,
                     std::array<const char*, 4> names) {
    static const char* const captions[] = {"Iconos grandes", "Iconos pequeños", "Lista",
                                           "Detalles"};
    // Each call makes its own group, so the choice in one menu leaves the other menu's choice
    // alone.
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (size_t i = 0; i < entries.size(); ++i) {
        // "Iconos pequeños" holds a letter outside ASCII, so the captions are read as UTF-8;
        // fromLatin1, as used for object names, would garble it.
        QAction* action = NewAction(menu, names[i], QString::fromUtf8(captions[i]));
        action->setCheckable(true);
        group->addAction(action);
        menu->addAction(action);
        *entries[i] = action;
    }
    (*entries[3])->setChecked(true);
}

} // namespace

// The order of the names is what Icon() numbers refer to, counted from 0: in ImageList2
// "pane_newfolder" is 1 and "pane_right" is 5. A new picture belongs at the end of its list; one
// put in the middle shifts the icons after it.
void TFormMain::LoadImageLists() {
    ImageList1.AddArtwork({"tb_connect", "tb_disconnect", "tb_abort", "tb_help", "tb_binary",
                           "tb_ascii", "tb_auto", "tb_compare", "tb_sync"});
    ImageList2.AddArtwork({"pane_up", "pane_newfolder", "pane_delete", "pane_refresh", "pane_left",
                           "pane_right", "pane_views", "pane_goto"});
    ImageList3.AddArtwork({"file_folder", "file_blank", "file_text"});
    // Same names in the same order as ImageList3, so an index means the same picture in both
    // lists.
    ImageList5.AddArtwork({"file_folder", "file_blank", "file_text"});
    ImageList4.AddArtwork({"drive_floppy", "drive_hdd", "drive_cdrom"});
    ImageList6.AddArtwork({"lamp_grey", "lamp_green", "lamp_red"});
}

void TFormMain::CreatePopupMenus() {
    const TImageList& img = ImageList2;
    ViewLMenu = NewMenu(this, "ViewLMenu", QString());
    Transferir1 = PopupEntry(ViewLMenu, "Transferir1", QStringLiteral("Enviar archivos"),
                             img.Icon(5), Qt::Key_F5, false);
    Borrar1 = PopupEntry(ViewLMenu, "Borrar1", QStringLiteral("Borrar"), img.Icon(2),
                         Qt::Key_Delete, false);
    Cambiarnombre1 = PopupEntry(ViewLMenu, "Cambiarnombre1", QStringLiteral("Cambiar nombre"),
                                QIcon(), Qt::Key_F2, false);
    ViewLMenu->addSeparator();
    // Creating a folder and refreshing start enabled here, while their counterparts in ViewRMenu
    // start disabled, as do the same entries of the Remoto1 menu.
    NuevaCarpeta1 = PopupEntry(ViewLMenu, "NuevaCarpeta1", QStringLiteral("Nueva carpeta"),
                               img.Icon(1), Qt::Key_Insert, true);
    ViewLMenu->addSeparator();
    Actualizar1 = PopupEntry(ViewLMenu, "Actualizar1", QStringLiteral("Actualizar"), img.Icon(3),
                             Qt::Key_F10, true);

    ViewRMenu = NewMenu(this, "ViewRMenu", QString());
    Bajar1 = PopupEntry(ViewRMenu, "Bajar1", QStringLiteral("Recibir archivos"), img.Icon(4),
                        Qt::Key_F8, false);
    Borrar2 = PopupEntry(ViewRMenu, "Borrar2", QStringLiteral("Borrar"), img.Icon(2),
                         Qt::Key_Delete, false);
    Cambiarnombre2 = PopupEntry(ViewRMenu, "Cambiarnombre2", QStringLiteral("Cambiar nombre"),
                                QIcon(), Qt::Key_F2, false);
    ViewRMenu->addSeparator();
    NuevaCarpeta2 = PopupEntry(ViewRMenu, "NuevaCarpeta2", QStringLiteral("Nueva Carpeta"),
                               img.Icon(1), Qt::Key_Insert, false);
    ViewRMenu->addSeparator();
    Actualizar2 = PopupEntry(ViewRMenu, "Actualizar2", QStringLiteral("Actualizar"), img.Icon(3),
                             Qt::Key_F10, false);

    LogMenu = NewMenu(this, "LogMenu", QString());
    // F2 saves the log here but renames in the pane menus; the focus decides which entry gets the
    // key.
    Guardarregistro1 = PopupEntry(LogMenu, "Guardarregistro1", QStringLiteral("Guardar registro"),
                                  QIcon(), Qt::Key_F2, true);
    Borrarregistro1 = PopupEntry(LogMenu, "Borrarregistro1", QStringLiteral("Borrar registro"),
                                 QIcon(), QKeySequence(Qt::CTRL | Qt::Key_Delete), true);

    VistaLMenu = NewMenu(this, "VistaLMenu", QString());
    // The members are set when this call returns; until then they must not be used.
    AddStyleEntries(VistaLMenu, {&IconosGrandes1, &Iconospequeos1, &Lista1, &Detalles1},
                    {"IconosGrandes1", "Iconospequeos1", "Lista1", "Detalles1"});
    VistaRMenu = NewMenu(this, "VistaRMenu", QString());
    AddStyleEntries(VistaRMenu, {&IconosGrandes2, &IconosPequeos2, &Lista2, &Detalles2},
                    {"IconosGrandes2", "IconosPequeos2", "Lista2", "Detalles2"});
}

void TFormMain::CreateMenus() {
    const TImageList& img = ImageList2;
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    FTP1 = NewMenu(MainMenu1, "FTP1", QStringLiteral("&FTP"));
    Conectar1 = NewAction(FTP1, "Conectar1", QStringLiteral("&Conectar"));
    Desconectar1 = NewAction(FTP1, "Desconectar1", QStringLiteral("&Desconectar"), false);
    Extensionesdetexto1 =
        NewAction(FTP1, "Extensionesdetexto1", QStringLiteral("&Extensiones de texto"));
    Salir1 = NewAction(FTP1, "Salir1", QStringLiteral("&Salir"));
    // The order of these add calls, not the order of creation, is what the user sees.
    FTP1->addActions({Conectar1, Desconectar1});
    FTP1->addSeparator();
    FTP1->addAction(Extensionesdetexto1);
    FTP1->addSeparator();
    FTP1->addAction(Salir1);

    Local1 = NewMenu(MainMenu1, "Local1", QStringLiteral("&Local"));
    // A separate action from Transferir1 in the popup, with the same caption apart from the "&":
    // enabling or disabling one does not touch the other, so both must be kept in step.
    Transferir2 =
        NewAction(Local1, "Transferir2", QStringLiteral("&Enviar archivos"), img.Icon(5), false);
    Borrar4 = NewAction(Local1, "Borrar4", QStringLiteral("&Borrar"), img.Icon(2), false);
    Cambiarnombre3 = NewAction(Local1, "Cambiarnombre3", QStringLiteral("&Cambiar nombre"), false);
    Nuevacarpeta3 =
        NewAction(Local1, "Nuevacarpeta3", QStringLiteral("&Nueva carpeta"), img.Icon(1));
    Actualizar3 = NewAction(Local1, "Actualizar3", QStringLiteral("&Actualizar"), img.Icon(3));
    Local1->addActions({Transferir2, Borrar4, Cambiarnombre3});
    Local1->addSeparator();
    Local1->addAction(Nuevacarpeta3);
    Local1->addSeparator();
    Local1->addAction(Actualizar3);

    Remoto1 = NewMenu(MainMenu1, "Remoto1", QStringLiteral("&Remoto"));
    Bajar2 = NewAction(Remoto1, "Bajar2", QStringLiteral("&Recibir archivos"), img.Icon(4), false);
    Borrar5 = NewAction(Remoto1, "Borrar5", QStringLiteral("&Borrar"), img.Icon(2), false);
    Cambiarnombre4 = NewAction(Remoto1, "Cambiarnombre4", QStringLiteral("&Cambiar nombre"), false);
    Nuevacarpeta4 =
        NewAction(Remoto1, "Nuevacarpeta4", QStringLiteral("&Nueva carpeta"), img.Icon(1), false);
    Actualizar4 =
        NewAction(Remoto1, "Actualizar4", QStringLiteral("&Actualizar"), img.Icon(3), false);
    Remoto1->addActions({Bajar2, Borrar5, Cambiarnombre4});
    Remoto1->addSeparator();
    Remoto1->addAction(Nuevacarpeta4);
    Remoto1->addSeparator();
    Remoto1->addAction(Actualizar4);

    // The mnemonic is the E because "&Remoto" already takes the R on the same bar.
    Registro1 = NewMenu(MainMenu1, "Registro1", QStringLiteral("R&egistro"));
    Guardar1 = NewAction(Registro1, "Guardar1", QStringLiteral("&Guardar"));
    Borrar3 = NewAction(Registro1, "Borrar3", QStringLiteral("&Borrar"));
    Registro1->addActions({Guardar1, Borrar3});

    Ayuda1 = NewMenu(MainMenu1, "Ayuda1", QStringLiteral("A&yuda"));
    Acercade1 = NewAction(Ayuda1, "Acercade1", QStringLiteral("&Acerca de..."));
    Ayuda1->addAction(Acercade1);

    // A parent alone does not put a menu on the bar; this adds them, left to right in the listed
    // order.
    for (QMenu* menu : {FTP1, Local1, Remoto1, Registro1, Ayuda1})
        MainMenu1->addMenu(menu);
}

void TFormMain::CreateToolBar1() {
    const TImageList& img = ImageList1;
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(img.ImageSize());
    // Otherwise a right click would reach the main window's own menu, which can hide the toolbar.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    Conectar = NewAction(ToolBar1, "Conectar", QStringLiteral("Conectar"), img.Icon(0));
    Desconectar =
        NewAction(ToolBar1, "Desconectar", QStringLiteral("Desconectar"), img.Icon(1), false);
    ToolButton5 = NewAction(ToolBar1, "ToolButton5", QStringLiteral("Binario"), img.Icon(4));
    ToolButton6 = NewAction(ToolBar1, "ToolButton6", QStringLiteral("Ascii"), img.Icon(5));
    ToolButton1 = NewAction(ToolBar1, "ToolButton1", QStringLiteral("Auto"), img.Icon(6));
    // Disabled until a busy state offers it.
    Abortar = NewAction(ToolBar1, "Abortar", QStringLiteral("Abortar"), img.Icon(2), false);
    Ayuda = NewAction(ToolBar1, "Ayuda", QStringLiteral("Acerca de..."), img.Icon(3));
    CompararCarpetas =
        NewAction(ToolBar1, "CompararCarpetas", QStringLiteral("Comparar carpetas"), img.Icon(7));
    CompararCarpetas->setCheckable(true);
    // Offered once connected: the plan needs the server's tree.
    Sincronizar =
        NewAction(ToolBar1, "Sincronizar", QStringLiteral("Sincronizar…"), img.Icon(8), false);
    // These two actions are shared by the menu and the toolbar, so one change of checked or
    // enabled state shows in both. Inserted before Extensionesdetexto1, they land after the
    // separator that follows Desconectar1, and the next line closes their group with another.
    FTP1->insertActions(Extensionesdetexto1, {CompararCarpetas, Sincronizar});
    FTP1->insertSeparator(Extensionesdetexto1);

    TransferModes = new QActionGroup(ToolBar1);
    // Checking one transfer mode unchecks the other two; Binario is the one set at the start.
    TransferModes->setExclusive(true);
    for (QAction* mode : {ToolButton5, ToolButton6, ToolButton1}) {
        mode->setCheckable(true);
        TransferModes->addAction(mode);
    }
    ToolButton5->setChecked(true);

    ToolBar1->addActions({Conectar, Desconectar});
    ToolBar1->addSeparator();
    ToolBar1->addActions({ToolButton5, ToolButton6, ToolButton1});
    ToolBar1->addSeparator();
    ToolBar1->addAction(Abortar);
    ToolBar1->addSeparator();
    ToolBar1->addActions({CompararCarpetas, Sincronizar});
    ToolBar1->addSeparator();
    ToolBar1->addAction(Ayuda);
    // Runs after the actions are added, because widgetForAction finds a button only for an action
    // already on the toolbar.
    for (QAction* action : ToolBar1->actions()) {
        // Separators have no caption to show, and the fixed button size would widen them.
        if (action->isSeparator())
            continue;
        action->setToolTip(action->text()); // as written, "..." included
        QWidget* button = ToolBar1->widgetForAction(action);
        // Button and action now share a name, so a lookup by name must also ask for the type.
        button->setObjectName(action->objectName());
        button->setFixedSize(27, 26);
    }
}
