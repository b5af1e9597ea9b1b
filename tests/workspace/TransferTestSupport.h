#pragma once

// Shared by the transfer tests: a window connected to a server, a private local folder made the
// process's current folder, folder trees as maps, and the log's texts.

#include "settings/Conectar.h"
#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/Progress.h"
#include "workspace/panes/ListView.h"
#include "workspace/transfer/ExistingFileDialog.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace transfertest {

namespace fs = std::filesystem;

// Stores the profile "Prueba" for a server on the loopback as the last one used. One session
// per transfer command unless asked: pyftpdlib stops answering a session now and then when
// several sessions of one client open active-mode data connections at once (lftp's parallel
// mirror meets the same), so tests of several sessions use passive mode.
inline void SeedProfile(int port, const char* user, const char* password, int sessions = 1,
                        bool passive = false) {
    TSettingsStore store;
    store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Profiles\\Prueba", true);
    store.WriteString("Host", "127.0.0.1");
    store.WriteBool("Anonimo", false);
    store.WriteString("UserID", user);
    store.WritePassword("Password", password);
    store.WriteString("Port", std::to_string(port));
    store.WriteBool("Proxy", false);
    store.WriteInteger("Conexiones", sessions);
    store.WriteBool("Pasivo", passive);
    store.CloseKey();
    store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Conection", true);
    store.WriteString("Profile", "Prueba");
    store.CloseKey();
}

// Answers the connect dialog with "Conectar", "Archivo existente" with Existing (noting the
// names asked about) and any message box with "OK", noting the boxes.
class TModalAnswerer : public QObject {
public:
    QStringList Boxes;
    QStringList Asked;
    std::function<QPushButton*(TExistingFileForm&)> Existing = [](TExistingFileForm& form) {
        return form.Sobrescribir;
    };

    TModalAnswerer() {
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, &TModalAnswerer::Poll);
        Timer.start();
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == Answered)
            return;
        Answered = modal;
        if (auto* dialog = qobject_cast<TConnectForm*>(modal)) {
            dialog->Ok->click();
        } else if (auto* question = qobject_cast<TExistingFileForm*>(modal)) {
            Asked << question->Label1->text();
            Existing(*question)->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    }

    QPointer<QWidget> Answered;
    QTimer Timer;
};

// The window after its start-up, connected with the connect command as the user does it.
inline std::unique_ptr<TFormMain> FormConnectedByCommand(int port, const char* user,
                                                         const char* password, int sessions = 1,
                                                         bool passive = false) {
    SeedProfile(port, user, password, sessions, passive);
    auto form = std::make_unique<TFormMain>();
    form->FormCreate();
    TModalAnswerer answerer;
    form->Conectar1->trigger();
    return form;
}

// The window connected by the engine alone, as the connect command leaves it but without its
// first listing, so a scripted server sees only the commands of the transfer.
inline std::unique_ptr<TFormMain> FormConnectedDirectly(int port) {
    auto form = std::make_unique<TFormMain>();
    form->FormCreate();
    form->NMFTP1.Host = "127.0.0.1";
    form->NMFTP1.Port = port;
    form->NMFTP1.UserID = "tester";
    form->NMFTP1.Password = "secret";
    form->RunEngineCall([&] { form->NMFTP1.Connect(); });
    form->CurrentType = 3;
    form->Session.Connections = 1; // a scripted server speaks to one session
    return form;
}

// Fills a pane with items and selects them all: image index 0 for folders, 1 for files.
inline void SelectInPane(TListView* pane, const QStringList& files, const QStringList& folders) {
    pane->Clear();
    for (const QString& folder : folders)
        pane->SetSelected(pane->AddItem(folder, 0, {}), true);
    for (const QString& file : files)
        pane->SetSelected(pane->AddItem(file, 1, {QStringLiteral("1")}), true);
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that an ASCII conversion or a text mode would change, so only a byte-exact copy keeps
// them.
inline std::string BinaryBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 7)) & 0xff);
    return bytes;
}

// Relative path -> content for files, "<dir>" for folders; links are followed.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        tree[relative] = it->is_directory() ? std::string("<dir>") : ReadFile(it->path());
    }
    return tree;
}

inline QStringList LogTexts(TFormMain& form) {
    QStringList texts;
    for (const QString& line : LogText(form).split(QLatin1Char('\n')))
        texts << line.section(QStringLiteral("   "), 1);
    return texts;
}

// The commands of the log that start with one of the verbs, in order.
inline QStringList LoggedCommands(TFormMain& form, const QStringList& verbs) {
    QStringList commands;
    for (const QString& text : LogTexts(form))
        for (const QString& verb : verbs)
            if (text.startsWith(verb + QLatin1Char(' ')))
                commands << text;
    return commands;
}

// Empty when the transfer command has ended as it should: the window takes input again, the
// progress dialog is gone and the ready state is back.
inline QString CommandEndMismatch(const TFormMain& form) {
    if (!form.centralWidget()->isEnabled() || !form.menuBar()->isEnabled() ||
        !form.ToolBar1->isEnabled())
        return QStringLiteral("the window still takes no input");
    if (form.ProgressForm)
        return QStringLiteral("ProgressForm is still set");
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TProgressForm*>(widget))
            return QStringLiteral("a progress dialog is left");
    if (form.StatusPanels[0]->text() != QStringLiteral("Preparado"))
        return QStringLiteral("panel 0 shows ") + form.StatusPanels[0]->text();
    return {};
}

} // namespace transfertest
