// The window as it opens: every command with its caption or hint, key, picture and initial
// state, and popup keys that act only while their control has the focus.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

// Builds the main window afresh in every test and compares it with a table or with literal values.
// The table function feeds commandsAtStart one command per row, and each row finds its action by
// object name, so renaming an action breaks its row even when nothing visible changes. Two tests
// only read the window as constructed; the last one shows and activates it, because keyboard focus
// has to be real there. The settings object is created before any window and outlives it, since
// the windows are locals of the test functions.
class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row as well, so every row of the table gets
    // a new settings object.
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() { Settings.reset(); }
    void commandsAtStart_data();
    void commandsAtStart();
    void frameAtStart();
    void popupKeysActOnlyWhileTheirControlHasFocus();

private:
    std::unique_ptr<TTestSettings> Settings;
};

void ControlsTest::commandsAtStart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // caption of a menu entry, hint of a tool button
    QTest::addColumn<bool>("enabled");
    // Shortcut of the action itself in Qt's portable text; empty when it has none, even if its
    // hint names a key.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("picture");
    // The name is both the row's tag and the object name to look up. The text is read as UTF-8
    // because captions such as "Iconos pequeños" hold letters outside ASCII.
    const auto row = [](const char* name, const char* text, bool enabled, const char* key,
                        bool picture) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << enabled
                            << QString::fromLatin1(key) << picture;
    };
    // Main toolbar: the hint names the key of the command, its own or its popup entry's.
    row("Conectar", "Conectar (Ctrl+O)", true, "Ctrl+O", true);
    row("Desconectar", "Desconectar (Ctrl+D)", false, "Ctrl+D", true);
    row("ToolButton5", "Binario (Ctrl+1)", true, "Ctrl+1", true);
    row("ToolButton6", "Ascii (Ctrl+2)", true, "Ctrl+2", true);
    row("ToolButton1", "Auto (Ctrl+3)", true, "Ctrl+3", true);
    row("Abortar", "Abortar (Esc)", false, "Esc", true);
    row("Ayuda", "Acerca de... (F1)", true, "F1", true);
    // Local toolbar.
    row("SubirL", "Subir nivel (Retroceso)", true, "Backspace", true);
    // The hint says "(Ins)" but the key column is empty: the shortcut sits on the popup entry
    // NuevaCarpeta1 below. If two enabled actions hold one key in overlapping contexts, Qt treats
    // it as ambiguous and triggers neither.
    row("NuevaCarpetaL", "Nueva carpeta (Ins)", true, "", true);
    row("EliminarL", "Borrar (Del)", false, "", true);
    row("ActualizarL", "Actualizar (F10)", true, "", true);
    row("VistaL", "Vistas (Ctrl+Shift+V)", true, "Ctrl+Shift+V", true);
    row("Upload", "Enviar archivos (F5)", false, "", true);
    // Remote toolbar.
    row("Download", "Recibir archivos (F8)", false, "", true);
    row("SubirR", "Subir nivel (Retroceso)", false, "Backspace", true);
    row("IraR", "Ir a ... (Ctrl+G)", false, "Ctrl+G", true);
    row("NuevaCarpetaR", "Nueva carpeta (Ins)", false, "", true);
    row("EliminarR", "Borrar (Del)", false, "", true);
    row("ActualizarR", "Actualizar (F10)", false, "", true);
    row("VistaR", "Vistas (Ctrl+Shift+V)", false, "Ctrl+Shift+V", true);
    // Main menu.
    row("Conectar1", "&Conectar", true, "", false);
    // Captions in the main menu keep their "&", since QAction::text() returns the mnemonic marker
    // as it was set.
    row("Desconectar1", "&Desconectar", false, "", false);
    row("Extensionesdetexto1", "&Extensiones de texto", true, "", false);
    row("Salir1", "&Salir", true, "", false);
    row("Transferir2", "&Enviar archivos", false, "", true);
    row("Borrar4", "&Borrar", false, "", true);
    row("Cambiarnombre3", "&Cambiar nombre", false, "", false);
    row("Nuevacarpeta3", "&Nueva carpeta", true, "", true);
    row("Actualizar3", "&Actualizar", true, "", true);
    row("Bajar2", "&Recibir archivos", false, "", true);
    row("Borrar5", "&Borrar", false, "", true);
    row("Cambiarnombre4", "&Cambiar nombre", false, "", false);
    row("Nuevacarpeta4", "&Nueva carpeta", false, "", true);
    row("Actualizar4", "&Actualizar", false, "", true);
    row("Guardar1", "&Guardar", true, "", false);
    row("Borrar3", "&Borrar", true, "", false);
    row("Acercade1", "&Acerca de...", true, "", false);
    // Popup menus.
    row("Transferir1", "Enviar archivos", false, "F5", true);
    row("Borrar1", "Borrar", false, "Del", true);
    row("Cambiarnombre1", "Cambiar nombre", false, "F2", false);
    row("NuevaCarpeta1", "Nueva carpeta", true, "Ins", true);
    row("Actualizar1", "Actualizar", true, "F10", true);
    row("Bajar1", "Recibir archivos", false, "F8", true);
    row("Borrar2", "Borrar", false, "Del", true);
    row("Cambiarnombre2", "Cambiar nombre", false, "F2", false);
    row("NuevaCarpeta2", "Nueva Carpeta", false, "Ins", true);
    row("Actualizar2", "Actualizar", false, "F10", true);
    // F2 appears here and on both Cambiarnombre entries of the popups, which works only while each
    // shortcut is limited to its own control.
    row("Guardarregistro1", "Guardar registro", true, "F2", false);
    row("Borrarregistro1", "Borrar registro", true, "Ctrl+Del", false);
    row("IconosGrandes1", "Iconos grandes", true, "", false);
    row("Iconospequeos1", "Iconos pequeños", true, "", false);
    row("Lista1", "Lista", true, "", false);
    row("Detalles1", "Detalles", true, "", false);
    // These entries start enabled although the button VistaR, which offers the views, starts
    // disabled.
    row("IconosGrandes2", "Iconos grandes", true, "", false);
    row("IconosPequeos2", "Iconos pequeños", true, "", false);
    row("Lista2", "Lista", true, "", false);
    row("Detalles2", "Detalles", true, "", false);
}

void ControlsTest::commandsAtStart() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(QString, key);
    QFETCH(bool, picture);

    // A new window for each row, so no row depends on what another did to it. It is neither shown
    // nor given FormCreate() here.
    TFormMain form;
    const QList<QAction*> found = form.findChildren<QAction*>(name);
    // The search covers all descendants. Exactly one match is required, so a missing or doubled
    // name ends the row here, and first() below never meets an empty list.
    QCOMPARE(found.size(), 1);
    QAction* action = found.first();
    // A command with a tool button is judged by its hint, and the button must share the action's
    // name and enabled state. Without a button, the caption is compared instead, for menu and
    // popup entries.
    if (QToolButton* button = form.ButtonOf(action)) {
        QCOMPARE(button->objectName(), name);
        QCOMPARE(action->toolTip(), text);
        QCOMPARE(button->isEnabled(), enabled);
    } else {
        QCOMPARE(action->text(), text);
    }
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->shortcut().toString(), key);
    QCOMPARE(!action->icon().isNull(), picture);
}

void ControlsTest::frameAtStart() {
    TFormMain form;
    QCOMPARE(form.windowTitle(), QStringLiteral("VESK FTP"));
    // Position, then width and height: the top left corner at 256, 256 and a size of 631 by 413.
    QCOMPARE(form.frameGeometry(), QRect(256, 256, 631, 413));
    QCOMPARE(form.minimumSize(), QSize(400, 300));
    QCOMPARE(form.Panel3->text(), QStringLiteral("Sistema local"));
    QCOMPARE(form.Panel4->text(), QStringLiteral("Sistema remoto"));
    QCOMPARE(form.StatusPanels[0]->text(), QStringLiteral("Preparado"));
    QCOMPARE(form.StatusPanels[1]->text(), QStringLiteral("Desconectado"));
    // The three transfer types act as a choice of one: "Binario" is down at the start, "Ascii" and
    // "Auto" are up.
    QVERIFY(form.ToolButton5->isChecked());
    QVERIFY(!form.ToolButton6->isChecked() && !form.ToolButton1->isChecked());
    QVERIFY(form.Detalles1->isChecked() && form.Detalles2->isChecked());
    // Style 3 has to agree with the checked "Detalles" entries above; changing the starting view
    // means changing both.
    QCOMPARE(form.ListView1->ViewStyle(), 3);
    QCOMPARE(form.ListView2->ViewStyle(), 3);
    QCOMPARE(form.CBDrives->width(), 62);
    // Looking each control up by its own object name must lead back to the same object, so a name
    // shared with a child found earlier fails. The list type is spelled out because the pointers
    // have different classes and no common type would be deduced.
    for (QObject* control : std::initializer_list<QObject*>{
             form.ListView1,  form.ListView2, form.ComboBox1, form.ComboBox2, form.CBDrives,
             form.StatusBar1, form.Image1,    form.Image2,    form.RichEdit1, form.ToolBar1,
             form.ToolBar2,   form.ToolBar3,  form.Panel1,    form.Panel2,    form.Splitter1,
             form.Splitter2,  form.ViewLMenu, form.ViewRMenu, form.LogMenu,   form.VistaLMenu,
             form.VistaRMenu, form.MainMenu1})
        QVERIFY2(form.findChild<QObject*>(control->objectName()) == control,
                 qPrintable(control->objectName()));
    // Connected, LastCommandOk, AbortRequested and YesToAll start false; the sort modes 0.
    QVERIFY(!form.Connected && !form.LastCommandOk && !form.AbortRequested && !form.YesToAll);
    QCOMPARE(form.TransferMode, 0);
    QCOMPARE(form.CurrentType, 0);
    QCOMPARE(form.LogLineCount, 0);
    // The year is kept in two digits, so 2024 gives 24, while the month runs from 1 to 12.
    QCOMPARE(form.StartYear, QDate::currentDate().year() % 100);
    QCOMPARE(form.StartMonth, QDate::currentDate().month());
}

void ControlsTest::popupKeysActOnlyWhileTheirControlHasFocus() {
    TFormMain form;
    // Focus and shortcuts work only in an active window, so the test waits for activation before
    // it sends keys.
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The log must hold text first, or the check that Ctrl+Del left it alone would prove nothing.
    // FlushLog() comes before the check so that the line is in the document by then.
    form.AddLogLine(QStringLiteral("220 listo"));
    form.FlushLog();

    form.ListView1->ActiveView()->setFocus();
    QTRY_VERIFY(form.ListView1->ActiveView()->hasFocus());
    // Ctrl+Del is the key of Borrarregistro1. Pressed in the file list it must not clear the log.
    QTest::keyClick(form.ListView1->ActiveView(), Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(!form.RichEdit1->document()->isEmpty());

    form.RichEdit1->setFocus();
    QTRY_VERIFY(form.RichEdit1->hasFocus());
    // The same key with the focus in the log now has to empty it. The check retries for a while,
    // so clearing may finish after the key event returns.
    QTest::keyClick(form.RichEdit1, Qt::Key_Delete, Qt::ControlModifier);
    QTRY_VERIFY(form.RichEdit1->document()->isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
