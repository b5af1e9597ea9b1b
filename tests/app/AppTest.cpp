// The application's report of unhandled errors, the about box and the splash's life, under the
// real application.

#include "app/About.h"
#include "app/DamagedSettings.h"
#include "app/Splash.h"
#include "app/StartFolder.h"
#include "app/StartUp.h"
#include "app/VeskApplication.h"
#include "settings/Conectar.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/PyFtpServer.h"
#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/window/FTPMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QtTest>

#include <stdexcept>

namespace {

// What an answered error box showed. Count grows by one with each answered box while the other
// fields are overwritten, so a test that uses one TReport for two reports waits for Count to reach
// 2 and finds the second box's texts there.
struct TReport {
    QString Caption;
    QString Text;
    int Buttons = 0;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Count = 0;
};

// Answers the next error report with its "OK" button and notes what it showed.
void AnswerReport(TReport& report) {
    // Must be called before the error is raised: a modal box runs its own event loop, so the code
    // that opens it gets no chance to answer it afterwards. The lambda holds a reference, so the
    // report has to outlive the answer.
    AnswerModal([&report](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A failed QVERIFY returns from this lambda, not from the test. Count then stays as it
        // was, and the QTRY_COMPARE on it in the test fails as well.
        QVERIFY(box);
        report.Caption = box->windowTitle();
        report.Text = box->text();
        report.Buttons = static_cast<int>(box->buttons().size());
        report.Icon = box->icon();
        ++report.Count;
        // Comes last: the click closes the box, so whatever is wanted from it has been copied out
        // by now.
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

// Stands in for the browser and the mail program. QDesktopServices finds the slot by its name,
// "Open", through the meta-object, so the class needs Q_OBJECT and the slot can't be renamed
// without changing the setUrlHandler calls. Opened keeps the addresses in the order they arrived.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened.append(url); }
};

// Its event handler fails for one kind of event, as a handler of ours might.
class TThrowingObject : public QObject {
public:
    // Qt leaves the numbers from QEvent::User upwards to programs, so neither of these two can be
    // mistaken for an event that Qt sends to the object itself.
    static constexpr QEvent::Type FailingEvent = QEvent::Type(QEvent::User + 1);
    static constexpr QEvent::Type WorkingEvent = QEvent::Type(QEvent::User + 2);
    int Handled = 0;

    // The exception leaves event() and unwinds into the application's event delivery; no slot or
    // wrapper of ours lies between. Kinds other than the two test events go on to QObject::event,
    // so the object otherwise behaves as usual.
    bool event(QEvent* event) override {
        if (event->type() == FailingEvent)
            throw ERegistryException("Failed to get data for 'Height'");
        if (event->type() == WorkingEvent) {
            ++Handled;
            return true;
        }
        return QObject::event(event);
    }
};

// QTest runs each private slot as a test, except that one ending in _data fills the table for the
// test of the same name, which then runs once per row. The tests share a single application object
// and process, so URL handlers and environment variables set by one are withdrawn again for the
// next.
class AppTest : public QObject {
    Q_OBJECT
private slots:
    void errorLeavingHandlerIsReportedAndProgramGoesOn();
    void errorLeavingAnEventHandlerIsReportedByTheApplication();
    void unwritableLogFileIsReportedAndLogUnchanged();
    void aboutBoxAndItsLinks();
    void programImportsAtFirstStartAndSavesPlacementAtExit();
    void damagedSettingsAreToldOnceAtStartUp();
    void splashStaysUntilTheStartUpConnectionHasEnded_data();
    void splashStaysUntilTheStartUpConnectionHasEnded();
    void qtOwnTextsAreSpanish();
    void saveDialogIsSpanishAndWhole();
    void programAnswersVersionAndHelp_data();
    void programAnswersVersionAndHelp();
    void startFolder_data();
    void startFolder();
};

void AppTest::errorLeavingHandlerIsReportedAndProgramGoesOn() {
    QWidget window;
    auto* failing = new QPushButton(QStringLiteral("Conectar"), &window);
    auto* working = new QPushButton(QStringLiteral("Otro"), &window);
    working->move(0, 40);
    int clicks = 0;
    // The slot is wrapped in Guarded, which has to stop the exception: it must not travel through
    // Qt's signal code. The next test takes the other way, where no wrapper is present and the
    // application itself has to catch.
    connect(failing, &QPushButton::clicked,
            Guarded([] { throw std::runtime_error("'21x' is not a valid integer value"); }));
    connect(working, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    TReport report;
    AnswerReport(report);
    QTest::mouseClick(failing, Qt::LeftButton);
    // Runs the event loop until the count arrives, so the check holds whether the box is shown
    // during the click or some time after it.
    QTRY_COMPARE(report.Count, 1);
    QCOMPARE(report.Caption, QStringLiteral("VESK-FTP"));
    QCOMPARE(report.Text, QStringLiteral("'21x' is not a valid integer value"));
    QCOMPARE(report.Buttons, 1);
    QCOMPARE(report.Icon, QMessageBox::Critical);

    // The program goes on: other handlers run, and the same error is reported again.
    QTest::mouseClick(working, Qt::LeftButton);
    // No waiting needed: the plain lambda is called directly while mouseClick delivers the
    // release.
    QCOMPARE(clicks, 1);
    AnswerReport(report);
    QTest::mouseClick(failing, Qt::LeftButton);
    QTRY_COMPARE(report.Count, 2);
}

void AppTest::errorLeavingAnEventHandlerIsReportedByTheApplication() {
    TThrowingObject receiver;
    TReport report;
    AnswerReport(report);
    // The queue takes ownership of a posted event, hence new and no delete. Nothing is thrown on
    // this line; the event is delivered, and fails, inside the event loop that QTRY_COMPARE runs
    // next.
    QCoreApplication::postEvent(&receiver, new QEvent(TThrowingObject::FailingEvent));
    QTRY_COMPARE(report.Count, 1);
    QCOMPARE(report.Caption, QStringLiteral("VESK-FTP"));
    QCOMPARE(report.Text, QStringLiteral("Failed to get data for 'Height'"));

    // Goes to the same receiver after its failure, which shows that event delivery survived the
    // exception: Handled can reach 1 only if the loop still runs.
    QCoreApplication::postEvent(&receiver, new QEvent(TThrowingObject::WorkingEvent));
    QTRY_COMPARE(receiver.Handled, 1);
}

void AppTest::unwritableLogFileIsReportedAndLogUnchanged() {
    TTestSettings settings;
    TFormMain form;
    form.AddLogLine(QStringLiteral("220 listo"));
    form.AddLogLine(QStringLiteral("USER ana"));
    const QString before = LogText(form);

    // Every write to it fails: the disk is full.
    const QString blocked = settings.Path(QStringLiteral("lleno.txt"));
    // Opening /dev/full succeeds and writing to it gives "no space left", so the failure comes at
    // the write and not at the opening. The link gives the device an ordinary file name, which the
    // report must then mention.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), blocked));

    TReport report;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(blocked); // typed by the user
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        // Set up from within the first answer, because two modal windows follow one another: the
        // file dialog has to be met first and the error report second.
        AnswerReport(report);
    });
    // Through the event loop, as a menu choice arrives.
    QTimer::singleShot(0, form.Guardar1, &QAction::trigger);
    QTRY_COMPARE(report.Count, 1);
    QCOMPARE(report.Caption, QStringLiteral("VESK-FTP"));
    QVERIFY2(report.Text.contains(blocked), qPrintable(report.Text));
    // The failed save may neither clear the log nor add a line to it.
    QCOMPARE(LogText(form), before);
}

void AppTest::aboutBoxAndItsLinks() {
    TTestSettings settings;
    TFormMain form;
    TUrlCatcher catcher;
    // From here on, openUrl with one of these two schemes calls the catcher instead of starting a
    // program. The catcher is a local object, so both handlers have to be withdrawn before the
    // test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");

    QString caption;
    QSize size;
    QStringList lines;
    // QDialog's own codes are 0 for Rejected and 1 for Accepted, so -1 shows that the dialog never
    // reported a result.
    int result = -1;
    AnswerModal([&](QWidget* modal) {
        auto* about = qobject_cast<TAboutForm*>(modal);
        QVERIFY(about);
        caption = about->windowTitle();
        size = about->size();
        for (QLabel* line : {about->Version, about->Licence}) {
            lines << line->text();
            // Shown whole, in the box.
            QVERIFY2(line->sizeHint().width() <= line->width(), qPrintable(line->text()));
            QVERIFY(about->rect().contains(line->geometry()));
        }
        // Connected before the Esc key is sent, since that key ends the dialog. The two link
        // clicks have to come before it for the same reason.
        connect(about, &QDialog::finished, [&result](int code) { result = code; });
        QTest::mouseClick(about->Label3, Qt::LeftButton);
        QTest::mouseClick(about->Label5, Qt::LeftButton);
        QTest::keyClick(about, Qt::Key_Escape);
    });
    // Returns once the about box has been closed, so the values noted by the answer are complete
    // on the next line.
    form.Ayuda->trigger();

    // Done ahead of the comparisons: a failing QCOMPARE leaves the function at once and would skip
    // the withdrawal.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(caption, QStringLiteral("Acerca de"));
    QCOMPARE(size, QSize(310, 185));
    // The version written in the project's CMakeLists.txt, as the package has it.
    QCOMPARE(lines, QStringList({QString::fromUtf8("Versión: " VESK_PROJECT_VERSION),
                                 QString::fromUtf8("Software libre: GPL versión 3 o posterior")}));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(VESK_PROJECT_VERSION));
    TSplashForm splash;
    QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
             QString::fromUtf8("Versión: " VESK_PROJECT_VERSION));
    QCOMPARE(result, int(QDialog::Accepted)); // Esc gives the button's result
    QCOMPARE(catcher.Opened.size(), 2);
    QCOMPARE(catcher.Opened[0], QUrl(QString::fromLatin1(TAboutForm::WebAddress)));
    QCOMPARE(catcher.Opened[1],
             QUrl(QStringLiteral("mailto:") + QString::fromLatin1(TAboutForm::MailAddress)));
}

void AppTest::programImportsAtFirstStartAndSavesPlacementAtExit() {
    // The real program, started as a user would from a folder that holds a registry script of
    // its own; the program's folder holds the shipped one, which must not be taken instead. The
    // picture request makes the program leave by itself once the window is up.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-ftp");
    QTemporaryDir work;
    {
        // The inner block closes the file, and so writes it out, before the program is started to
        // read it.
        QFile script(work.filePath(QStringLiteral("vesk-ftp.reg")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The placement in decimal: left 100, top 70, width 800, height 600. The right edge is
        // then at 900 and the bottom at 670, well inside the 1600 by 1200 screen set up below, so
        // fitting the window to the screen has nothing to change. The single extension "propia" is
        // the mark by which this script is recognised afterwards.
        script.write("REGEDIT4\r\n\r\n"
                     "[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Config]\r\n"
                     "\"Maximized\"=dword:00000000\r\n\"Left\"=dword:00000064\r\n"
                     "\"Top\"=dword:00000046\r\n\"Width\"=dword:00000320\r\n"
                     "\"Height\"=dword:00000258\r\n\r\n"
                     "[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Config\\Exts]\r\n"
                     "\"propia\"=\"\"\r\n");
    }
    const QString settingsFile = work.filePath(QStringLiteral("settings.reg"));
    const QString picture = work.filePath(QStringLiteral("window.png"));

    QProcess run;
    run.setWorkingDirectory(work.path());
    // A copy of this process's environment: what is inserted below reaches the started program and
    // leaves the test's own variables alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A screen large enough for the script's placement, which the window fits to its screen.
    const QString screens = work.filePath(QStringLiteral("screens.json"));
    {
        QFile config(screens);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens": [{"name": "Grande", "x": 0, "y": 0, "width": 1600,
                         "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + screens);
    env.insert(QStringLiteral("VESK_FTP_SETTINGS"), settingsFile);
    env.insert(QStringLiteral("VESK_FTP_SCREENSHOT"), picture);
    env.insert(QStringLiteral("VESK_FTP_SCREENSHOT_DELAY_MS"), QStringLiteral("300"));
    run.setProcessEnvironment(env);
    run.start(program, {});
    // Gives up after two minutes and returns false, so a program that never leaves fails the test
    // rather than blocking it.
    QVERIFY2(run.waitForFinished(120000), "the program did not end");
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    const QImage window(picture);
    QVERIFY(!window.isNull());
    // Half of the script's 800 by 600 is enough here; the exact placement is compared further
    // down, from the saved settings.
    QVERIFY(window.width() >= 400 && window.height() >= 300);

    // Points this process at the file the program has just written. It has to be set before the
    // store is made.
    qputenv("VESK_FTP_SETTINGS", settingsFile.toUtf8());
    TSettingsStore store;
    QVERIFY(store.OpenKey("Software\\VESK Software\\VESK-FTP\\Config\\Exts", false));
    std::vector<std::string> extensions;
    store.GetValueNames(extensions);
    // The start folder's script was imported at the first start, not the shipped one.
    QCOMPARE(extensions, std::vector<std::string>{"propia"});
    // Exts is still open here, so the path is written from the root, with a leading backslash.
    QVERIFY(store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Config", false));
    QCOMPARE(store.ReadBool("Maximized"), false);
    // The script's placement went through the window and back unchanged.
    QCOMPARE(QRect(store.ReadInteger("Left"), store.ReadInteger("Top"), store.ReadInteger("Width"),
                   store.ReadInteger("Height")),
             QRect(0x64, 0x46, 0x320, 0x258));
    store.CloseKey();
    qunsetenv("VESK_FTP_SETTINGS");
}

// A settings file with a broken line: the user is told once, at start-up, where the original
// went, and the file is whole again afterwards.
void AppTest::damagedSettingsAreToldOnceAtStartUp() {
    TTestSettings settings;
    const QString file = settings.Path(QStringLiteral("settings.reg"));
    // The last value stops after four digits with no line end, as when a write is cut short, while
    // the line above it is whole. The bytes are kept in a variable because the set-aside copy must
    // equal them exactly.
    const QByteArray damaged =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Config]\n"
        "\"Maximized\"=dword:00000001\n\"Left\"=dword:0000";
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
    }
    QStringList texts, captions;
    QTimer answerer;
    // A repeating timer goes on firing inside a modal box's event loop, so it answers however many
    // boxes appear. A second, unwanted notice would be recorded and make the count wrong instead
    // of leaving the test stuck.
    connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            captions << box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(10);
    {
        // Made before the form, so it is in place when the form reads the settings, and it is
        // destroyed after the form, whose going writes them again.
        TDamagedSettingsNotice notice;
        TFormMain form;
        form.FormCreate();
        // Creating the form must not tell anything yet. A box opened there would have run an event
        // loop, been answered by the timer and left its text here.
        QVERIFY(texts.isEmpty());
        notice.StartUpDone(&form);
        QCOMPARE(texts.size(), 1);
        // The copy's name ends in a part that isn't known beforehand, so it is found by pattern.
        // Exactly one may exist, and the notice must name that very file.
        const QStringList kept =
            QDir(settings.Path(QString())).entryList({"settings.reg.broken-*"});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(texts.first(), TDamagedSettingsNotice::Text(settings.Path(kept.first())));
        QCOMPARE(captions.first(), QStringLiteral("VESK-FTP"));
        QFile copy(settings.Path(kept.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        // The window's placement is written when it goes: the file is whole, nothing more to tell.
    }
    // Looked at again after the form and the notice are gone: the write at the window's end
    // brought no second message.
    QCOMPARE(texts.size(), 1);
}

void AppTest::splashStaysUntilTheStartUpConnectionHasEnded_data() {
    QTest::addColumn<QString>("server"); // "" answers the connect dialog with "Cancelar"
    QTest::addColumn<QStringList>("moments");
    QTest::addColumn<QString>("lookAfter");

    // Each row lists the kinds of moment in the order first seen. Cancelling ends before any
    // attempt; a refused connection adds the attempt and then its message box; a login has the
    // attempt but no message box, so an unexpected box there would fail the row.
    QTest::newRow("Cancelar") << QString() << QStringList{"dialog"}
                              << QStringLiteral("Desconectado");
    QTest::newRow("connection refused")
        << QStringLiteral("refusing") << QStringList{"dialog", "attempt", "message"}
        << QStringLiteral("Desconectado");
    QTest::newRow("server logs in")
        << QStringLiteral("ftp") << QStringList{"dialog", "attempt"} << QStringLiteral("Conectado");
}

// The splash is looked at whenever something happens: the connect dialog opens, a log line is
// written while the connection attempt runs, a message box of the attempt opens.
void AppTest::splashStaysUntilTheStartUpConnectionHasEnded() {
    QFETCH(QString, server);
    QFETCH(QStringList, moments);
    QFETCH(QString, lookAfter);
    TTestSettings settings;
    // Both servers live until the end of the function, so the port goes on answering, or refusing,
    // for the whole start-up.
    std::unique_ptr<vesk::test::PyFtpServer> ftp;
    std::unique_ptr<vesk::test::TRefusingPort> refusing;
    // Stays 0 when the row names no server, which the answerer below takes as the sign to cancel
    // the connect dialog.
    int port = 0;
    if (server == QStringLiteral("ftp")) {
        ftp = std::make_unique<vesk::test::PyFtpServer>();
        port = ftp->Port();
    } else if (server == QStringLiteral("refusing")) {
        refusing = std::make_unique<vesk::test::TRefusingPort>();
        port = refusing->Port();
    }

    TStartUp startUp;
    // A QPointer turns null when the splash is deleted, which lets the test tell a deleted splash
    // from a hidden one.
    const QPointer<TSplashForm> splash = startUp.Splash();
    QVERIFY(splash && splash->isVisible());
    TFormMain form;

    QStringList seen;     // each kind of moment once, in the order first seen
    QStringList problems; // moments at which the splash was not shown above the main window
    const auto look = [&](const QString& moment) {
        if (!seen.contains(moment))
            seen << moment;
        // Two things must hold at each look: the splash is visible, and its native window has the
        // main window as transient parent, which is what makes a window manager keep it on top.
        // Problems are collected rather than checked here, since a failing QVERIFY would leave
        // just this lambda.
        if (!splash || !splash->isVisible())
            problems << moment + QStringLiteral(": the splash is gone");
        else if (splash->windowHandle()->transientParent() != form.windowHandle())
            problems << moment + QStringLiteral(": the splash is not kept above the window");
    };
    // Each line the engine reports while the connection is attempted.
    const auto status = form.NMFTP1.OnStatus;
    // Wraps the callback that was already there and still calls it, so the form gets its log lines
    // as before. Lines written while no engine call runs are not counted as part of the attempt.
    form.NMFTP1.OnStatus = [&, status](const std::string& text) {
        if (form.EngineCallRunning())
            look(QStringLiteral("attempt"));
        status(text);
    };
    QPointer<QWidget> answered;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer fires every 5 ms and can find a dialog that has been answered but is still
        // closing; it must not be answered twice. The QPointer is cleared when that dialog is
        // deleted, so a later one at the same address isn't taken for it.
        if (!modal || modal == answered)
            return;
        answered = modal;
        if (auto* dialog = qobject_cast<TConnectForm*>(modal)) {
            look(QStringLiteral("dialog"));
            if (port == 0) {
                QTest::mouseClick(dialog->Button1, Qt::LeftButton);
                return;
            }
            dialog->Host->setText(QStringLiteral("127.0.0.1"));
            dialog->Port->setText(QString::number(port));
            dialog->Anonimo->setChecked(false);
            dialog->UserID->setText(QString::fromLatin1(vesk::test::PyFtpServer::User));
            dialog->Password->setText(QString::fromLatin1(vesk::test::PyFtpServer::Password));
            QTest::mouseClick(dialog->Ok, Qt::LeftButton);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            look(QStringLiteral("message"));
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(5);

    // Returns when the start-up connection is over. The modal windows' event loops inside it are
    // what let the answerer's timer fire.
    startUp.Run(form);
    answerer.stop();
    QCOMPARE(seen, moments);
    QCOMPARE(problems, QStringList());
    QVERIFY(!splash); // gone once the command returned, not only hidden
    QCOMPARE(startUp.Splash(), nullptr);
    QCOMPARE(form.StatusPanels[1]->text(), lookAfter);
    QVERIFY(form.isVisible());
}

// Qt's standard buttons, file dialog and key names, in the program's language.
void AppTest::qtOwnTextsAreSpanish() {
    TTestSettings settings;
    TFormMain form;
    // Removes the mark of the keyboard shortcut, so "&Guardar" compares as "Guardar". The text is
    // taken by value because remove() changes it in place.
    const auto plain = [](QString text) { return text.remove(u'&'); };

    QStringList buttons;
    QString caption;
    AnswerModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        caption = box->windowTitle();
        for (QAbstractButton* button : box->buttons())
            buttons << plain(button->text());
        box->button(QMessageBox::Ok)->click();
    });
    ShowWarningMessage(&form, QStringLiteral("Función no soportada"));
    QCOMPARE(caption, QStringLiteral("Advertencia"));
    QCOMPARE(buttons, QStringList{QStringLiteral("Aceptar")});

    QStringList dialogButtons;
    QString fileNameLabel;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            dialogButtons << plain(button->text());
        // "fileNameLabel" is the object name inside Qt's own file dialog; a native dialog of the
        // desktop would have no such child.
        fileNameLabel = plain(dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text());
        dialog->reject();
    });
    form.Guardar1->trigger();
    // The order of a button box's buttons depends on the platform's style, so they are sorted
    // before being compared.
    dialogButtons.sort();
    QCOMPARE(dialogButtons, QStringList({"Cancelar", "Guardar"}));
    QCOMPARE(fileNameLabel, QStringLiteral("Nombre de archivo:"));

    // The words in brackets are Qt's names for the Backspace and Delete keys, so these two lines
    // fail if Qt's own translation isn't loaded, even when the program's texts are right.
    QCOMPARE(form.SubirL->toolTip(), QStringLiteral("Subir nivel (Retroceso)"));
    QCOMPARE(form.EliminarL->toolTip(), QStringLiteral("Borrar (Suprimir)"));
}

namespace {

// Every text a user reads in the dialog: labels, buttons, tool tips, the view's column heads
// and entries, the combo boxes' entries.
QStringList ShownTexts(QFileDialog* dialog) {
    QStringList texts;
    // Hidden labels are skipped, as are hidden buttons below. Combo box entries are taken whether
    // or not the list is open, since the user can open it.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text().remove(u'&');
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts << button->text().remove(u'&') << button->toolTip();
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    // The entries are read through the tree, so the dialog has to be in its detail view. Rows are
    // counted below the root index, which is the folder on show.
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QAbstractItemModel* model = tree->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        texts << model->headerData(column, Qt::Horizontal).toString();
        for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row)
            texts << model->index(row, column, tree->rootIndex()).data().toString();
    }
    // Buttons with just a picture, or without a tool tip, give empty strings that say nothing
    // about the language.
    texts.removeAll(QString());
    return texts;
}

} // namespace

// The log's save dialog speaks Spanish in every label, button, column and entry, and shows
// its texts whole.
void AppTest::saveDialogIsSpanishAndWhole() {
    TTestSettings settings;
    QTemporaryDir folder;
    // The folder gets one subfolder and one text file, so that both kinds of entry are described
    // in the list.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("carpeta")));
    QFile note(folder.filePath(QStringLiteral("nota.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    TFormMain form;
    form.show();

    QStringList texts;
    QStringList cut;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(folder.path());
        dialog->setViewMode(QFileDialog::Detail);
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The file system model reads the folder in the background, so the two rows appear some
        // time after setDirectory. Reading the texts at once could find an empty list and prove
        // nothing.
        QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
        // The file system model finds the entries' kinds and sizes after their names.
        QTRY_VERIFY(!tree->model()->index(1, 2, tree->rootIndex()).data().toString().isEmpty());
        texts = ShownTexts(dialog);
        // A column is cut when its widest entry or its heading asks for more than its width: a
        // hint of 120 in a column of 100 is noted. The cast is needed because QTreeView makes
        // sizeHintForColumn protected while the base class has it public.
        for (int column = 0; column < tree->model()->columnCount(); ++column)
            if (static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column) >
                    tree->columnWidth(column) ||
                tree->header()->sectionSizeHint(column) > tree->columnWidth(column))
                cut << tree->model()->headerData(column, Qt::Horizontal).toString();
        // The tool buttons show their pictures alone.
        for (QWidget* part : dialog->findChildren<QWidget*>())
            if (part->isVisible() &&
                (qobject_cast<QLabel*>(part) || qobject_cast<QPushButton*>(part)) &&
                part->sizeHint().width() > part->width())
                cut << part->objectName();
        // A picture of the dialog for whoever wants to look at it.
        if (!qEnvironmentVariableIsEmpty("VESK_FTP_DIALOG_PICTURE"))
            dialog->grab().save(qEnvironmentVariable("VESK_FTP_DIALOG_PICTURE"));
        // Closes the dialog without a file name, so the log isn't saved anywhere.
        dialog->reject();
    });
    form.Guardar1->trigger();

    // Each entry is put between word boundaries and matched with its capitals: "txt File" would
    // fail on "File", while "Archivo txt" passes. The months are one pattern of alternatives, and
    // the brackets around %1 make the boundaries hold for each of them.
    for (const char* english : {"Name",
                                "Size",
                                "Type",
                                "Kind",
                                "Date Modified",
                                "Folder",
                                "File",
                                "Drive",
                                "Look in",
                                "Back",
                                "Forward",
                                "Parent Directory",
                                "Create New Folder",
                                "List View",
                                "Detail View",
                                "Save",
                                "Cancel",
                                "Files of type",
                                "File name",
                                "document",
                                "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec"})
        for (const QString& text : texts)
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("\\b(%1)\\b").arg(english))),
                     qPrintable(text));
    // The search above would also pass on an empty list, so these texts, taken from an entry, the
    // labels and a button, must really be there.
    for (const char* spanish : {"Carpeta", "Archivo txt", "Nombre de archivo:", "Guardar"})
        QVERIFY2(texts.contains(QString::fromUtf8(spanish)), qPrintable(texts.join(u'|')));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'|')));
}

void AppTest::programAnswersVersionAndHelp_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--version") << QStringList{"--version"}
                               << QStringLiteral("vesk-ftp " VESK_PROJECT_VERSION);
    QTest::newRow("--help") << QStringList{"--help"} << QStringLiteral("uso: vesk-ftp [CARPETA]");
    // The option has to be found after another argument too; the folder before it must not make
    // the program start its window.
    QTest::newRow("-h after a folder")
        << QStringList{"/tmp", "-h"} << QStringLiteral("uso: vesk-ftp [CARPETA]");
}

// Answered by the real program, without a window and without a display to show one on.
void AppTest::programAnswersVersionAndHelp() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a platform name or a display, a program that set up its window system first would
    // fail or complain. The checks of the exit code and of the empty error output below would show
    // that.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-ftp"), arguments);
    QVERIFY2(run.waitForFinished(60000), "the program to end");
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    // Just the first line is fixed, so the rest of the help can change without touching this test.
    // The output must still end its last line.
    QCOMPARE(out.section(u'\n', 0, 0), firstLine);
    QVERIFY(out.endsWith(u'\n'));
    QCOMPARE(run.readAllStandardError(), QByteArray());
}

void AppTest::startFolder_data() {
    QTest::addColumn<QStringList>("arguments"); // after the program's name; "<dir>" the test's
    QTest::addColumn<QString>("folder");        // "<home>" the home folder

    // The test's folder gets its name when the row runs, so the rows hold "<dir>" and "<home>" in
    // its place. A file or a folder that doesn't exist, such as "fotoz", falls back to the home
    // folder.
    QTest::newRow("nothing given") << QStringList() << "<home>";
    QTest::newRow("a folder") << QStringList{"<dir>/fotos"} << "<dir>/fotos";
    QTest::newRow("a file") << QStringList{"<dir>/nota.txt"} << "<home>";
    QTest::newRow("a missing folder") << QStringList{"<dir>/fotoz"} << "<home>";
}

void AppTest::startFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("casa")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("fotos")));
    QFile note(dir.filePath(QStringLiteral("nota.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    // HOME belongs to the whole process, so it is put back right after the call and before the
    // comparison, which leaves the function when it fails.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("casa"))));

    // The list has the form of a program's arguments, with its own name first. With /tmp/x as the
    // test's folder, "<dir>/fotos" becomes "/tmp/x/fotos", and "<home>" further down becomes
    // "/tmp/x/casa".
    arguments.prepend(QStringLiteral("vesk-ftp"));
    arguments.replaceInStrings(QStringLiteral("<dir>"), dir.path());
    const QString got = StartFolder(arguments);
    qputenv("HOME", oldHome);
    QCOMPARE(got, folder.replace(QStringLiteral("<dir>"), dir.path())
                      .replace(QStringLiteral("<home>"), dir.filePath(QStringLiteral("casa"))));
}

// Written out instead of using QTEST_MAIN, which would make a plain QApplication: the tests of
// reported errors need the program's own one. It must exist before any widget is made. qExec
// returns the number of failed tests, so the exit code is 0 when none failed.
int main(int argc, char* argv[]) {
    TVeskApplication app(argc, argv);
    AppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AppTest.moc"
