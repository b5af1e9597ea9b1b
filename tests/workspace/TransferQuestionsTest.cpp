// The questions a transfer asks in the window: "Archivo existente" by its keys, and a remote
// rename onto a name the pane lists.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace transfertest;
using vesk::test::PyFtpServer;

// Runs three checks on the window's questions. One drives the "Archivo existente" dialog on its
// own with key presses; the other two connect a whole window to a server started in the test and
// work through its remote list. Each question blocks its caller until it is answered, so the
// answer is always arranged beforehand, by a timer or an answerer object, and the result is read
// once the blocking call returns. The effects are then checked on disk as well as in the list.
class TransferQuestionsTest : public QObject {
    Q_OBJECT
private slots:
    void existingFileKeys_data();
    void existingFileKeys();
    void renameOntoAListedName_data();
    void renameOntoAListedName();
    void hostileNamesInThePaneAndTheQuestion();
};

// Each row gives the keys to press and the choice that Ask() must return for them.
void TransferQuestionsTest::existingFileKeys_data() {
    QTest::addColumn<bool>("resumable");
    QTest::addColumn<QList<int>>("keys"); // key codes, each with Alt but Esc
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("all");

    const int esc = Qt::Key_Escape;
    QTest::newRow("Esc: Cancelar")
        << true << QList<int>{esc} << int(TExistingAnswer::Cancel) << false;
    QTest::newRow("Alt+S: Sobrescribir")
        << true << QList<int>{Qt::Key_S} << int(TExistingAnswer::Overwrite) << false;
    QTest::newRow("Alt+R: Reanudar")
        << true << QList<int>{Qt::Key_R} << int(TExistingAnswer::Resume) << false;
    // The dialog stays open (and is closed by the test after its wait, as "Cancelar").
    QTest::newRow("Alt+R where the target is not smaller: nothing")
        << false << QList<int>{Qt::Key_R} << int(TExistingAnswer::Cancel) << false;
    // Alt+A only ticks the box and leaves the dialog open; Alt+O then gives the answer. The order
    // matters, since the answering key closes the dialog.
    QTest::newRow("Alt+A, Alt+O: Omitir for all")
        << true << QList<int>{Qt::Key_A, Qt::Key_O} << int(TExistingAnswer::Skip) << true;
    QTest::newRow("Alt+N: Si es mas nuevo")
        << true << QList<int>{Qt::Key_N} << int(TExistingAnswer::IfNewer) << false;
    QTest::newRow("Alt+C: Cambiar nombre")
        << true << QList<int>{Qt::Key_C} << int(TExistingAnswer::Rename) << false;
}

// Tests the dialog without any transfer: builds the question by hand, checks its labels, then
// presses the keys from inside the dialog's own event loop.
void TransferQuestionsTest::existingFileKeys() {
    QFETCH(bool, resumable);
    QFETCH(QList<int>, keys);
    QFETCH(int, answer);
    QFETCH(bool, all);

    // The first facts are the source's and the second the target's. A resumable target has 1000 of
    // 200000 bytes; otherwise both sizes are equal, so nothing is left to resume. The target has
    // no date text, which Label3 must show as "fecha desconocida".
    TExistingQuestion question{QStringLiteral("informe.pdf"), false,
                               TFileFacts{200000, 1700000000, QStringLiteral("14/11/23 22:13")},
                               TFileFacts{resumable ? 1000 : 200000, 1600000000, QString()},
                               resumable};
    TExistingFileForm form(nullptr, question);
    QCOMPARE(form.windowTitle(), QStringLiteral("Archivo existente"));
    QVERIFY(form.Label1->text().contains(QStringLiteral("informe.pdf")));
    QVERIFY(form.Label2->text().contains(QStringLiteral("14/11/23 22:13")));
    QVERIFY(form.Label3->text().contains(QStringLiteral("fecha desconocida")));
    QCOMPARE(form.Reanudar->isEnabled(), resumable);
    // Enter pressed without thinking must cancel rather than overwrite.
    QVERIFY(form.Cancelar->isDefault());

    bool pressed = false;
    // Queued before Ask() is called, because Ask() does not return until the dialog closes. The
    // lambda therefore runs inside that call, while the locals it captures by reference are still
    // alive.
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.isVisible());
        // The buttons' keys act in the active window, as for a user.
        form.activateWindow();
        QTRY_VERIFY(form.isActiveWindow());
        // Through the window system's path, where the buttons' shortcuts are looked up.
        for (const int key : keys)
            QTest::keyClick(form.windowHandle(), Qt::Key(key),
                            key == Qt::Key_Escape ? Qt::NoModifier : Qt::AltModifier);
        // A failing QTRY_VERIFY above returns from the lambda only, not from the test. This flag
        // carries that to the outer function, which checks it after Ask().
        pressed = true;
        // A button's key clicks it after its short press animation; a key that did nothing
        // leaves the dialog open: it is closed then, so the test fails below and never hangs.
        if (!QTest::qWaitFor([&] { return !form.isVisible(); }, 5000))
            form.done(QDialog::Rejected);
    });
    const TExistingChoice choice = form.Ask();

    QVERIFY(pressed);
    // Cancel is also the answer when the test had to close the dialog itself, so the row for the
    // disabled button expects Cancel.
    QCOMPARE(int(choice.Answer), answer);
    QCOMPARE(choice.ApplyToAll, all);
}

void TransferQuestionsTest::renameOntoAListedName_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("Sí: replaced, one row of the name") << true;
    QTest::newRow("No: nothing changes") << false;
}

// Renames viejo.txt to nuevo.txt through the list's caption editor while nuevo.txt is already
// listed, then answers the question with Yes or No and compares both the server's files and the
// rows.
void TransferQuestionsTest::renameOntoAListedName() {
    QFETCH(bool, replace);
    TTestSettings settings;
    PyFtpServer server;
    WriteFile(server.Home() / "nuevo.txt", "nuevo");
    WriteFile(server.Home() / "viejo.txt", "viejo");
    WriteFile(server.Home() / "otro.txt", "otro");
    const auto form =
        FormConnectedByCommand(server.Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    TListView& list = *form->ListView2;
    // Counts the rows instead of looking for one, so a replaced name left twice in the list shows
    // up as 2.
    const auto rowsOf = [&](const QString& name) {
        int rows = 0;
        for (int row = 0; row < list.Count(); ++row)
            rows += list.Caption(row) == name ? 1 : 0;
        return rows;
    };
    QCOMPARE(rowsOf(QStringLiteral("viejo.txt")), 1);

    QStringList asked;
    // The question is a modal box that runs its own event loop. A timer keeps firing in there, so
    // it can find the box and click it while the rename waits for the answer.
    QTimer answer;
    answer.setInterval(5);
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Only the box with this object name is answered; another modal box is left alone and not
        // counted in asked.
        if (!box || box->objectName() != QStringLiteral("ReplaceQuestion"))
            return;
        asked << box->text();
        // The click closes the box, so later ticks no longer find it and asked keeps one entry per
        // question.
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    answer.start();
    // Stays -1 when no row has the name; the rowsOf check above has already established that there
    // is exactly one.
    int row = -1;
    for (int at = 0; at < list.Count(); ++at)
        row = list.Caption(at) == QStringLiteral("viejo.txt") ? at : row;
    QVERIFY(list.EditCaption(row));
    // The editor is a widget placed on the cell of column 0, so it is reached through the view's
    // index and not through the focus.
    auto* line =
        qobject_cast<QLineEdit*>(list.ActiveView()->indexWidget(list.Model()->index(row, 0)));
    QVERIFY2(line, "no caption editor opened");
    line->setText(QStringLiteral("nuevo.txt"));
    // Return commits the editor, which starts the rename and with it the question.
    QTest::keyClick(line, Qt::Key_Return);

    // The question may come after the key event has been handled, so the test waits for it. A size
    // other than 1 fails, which also catches a question asked twice.
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QStringLiteral("\"nuevo.txt\"")), qPrintable(asked.first()));
    if (replace) {
        // The content proves which file survived: nuevo.txt must now hold "viejo". The row counts
        // are waited for separately, as the list may catch up after the server's files have
        // changed.
        QTRY_COMPARE(ReadFile(server.Home() / "nuevo.txt"), std::string("viejo"));
        QVERIFY(!fs::exists(server.Home() / "viejo.txt"));
        QTRY_COMPARE(rowsOf(QStringLiteral("viejo.txt")), 0);
        QTRY_COMPARE(rowsOf(QStringLiteral("nuevo.txt")), 1);
        // "Preparado" is waited for last, so the test does not end while the window is still busy.
        QTRY_COMPARE(form->StatusPanels[0]->text(), QStringLiteral("Preparado"));
    } else {
        // After No the edited row must carry its old caption again, and neither file may have
        // changed on the server.
        QTRY_COMPARE(rowsOf(QStringLiteral("viejo.txt")), 1);
        QCOMPARE(ReadFile(server.Home() / "nuevo.txt"), std::string("nuevo"));
        QCOMPARE(ReadFile(server.Home() / "viejo.txt"), std::string("viejo"));
    }
    answer.stop();
}

// Names a hostile server lists: each row paints its name escaped or isolated while keeping the
// real name for what is sent, and "Archivo existente" names the file without being turned
// around by it. Set VESK_EXISTING_SHOT to a file to keep a picture of the question.
void TransferQuestionsTest::hostileNamesInThePaneAndTheQuestion() {
    TTestSettings settings;
    QTemporaryDir local;
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(local.path()));
    // Locals are destroyed in reverse order, so this goes back to the start folder before
    // QTemporaryDir removes the folder that was current.
    const auto back = qScopeGuard([&] { QDir::setCurrent(startFolder); });
    const fs::path localRoot(QFile::encodeName(local.path()).toStdString());

    // U+2068 opens a Unicode directional isolate and U+2069 closes it, so right-to-left letters
    // inside cannot reorder the text around them.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    // Three treatments are covered: control and direction characters become visible escapes, a
    // name with right-to-left letters is wrapped in isolates, and a plain name is painted
    // unchanged.
    const struct {
        QString name;
        QString painted;
    } rows[] = {
        {QString::fromUtf8("evil\u202Etxt.exe"), QStringLiteral("evil\\u202Etxt.exe")},
        {QString::fromUtf8("esc\x1B[31m.txt"), QStringLiteral("esc\\x1B[31m.txt")},
        {QString::fromUtf8("a\u2067b\u200F.txt"), QStringLiteral("a\\u2067b\\u200F.txt")},
        {QString::fromUtf8("שלום.txt"), fsi + QString::fromUtf8("שלום.txt") + pdi},
        {QStringLiteral("normal.txt"), QStringLiteral("normal.txt")},
    };
    PyFtpServer server;
    for (const auto& row : rows)
        WriteFile(server.Home() / fs::path(row.name.toStdString()), "remoto");
    const QString evil = rows[0].name;
    // The download goes to the current folder, so this file makes the name exist already and
    // forces the question. Its content differs from the server's, which shows later whether it was
    // overwritten.
    WriteFile(localRoot / fs::path(evil.toStdString()), "local");

    const auto form =
        FormConnectedByCommand(server.Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    TListView& list = *form->ListView2;
    int evilRow = -1;
    for (const auto& row : rows) {
        int at = -1;
        for (int r = 0; r < list.Count(); ++r)
            at = list.Caption(r) == row.name ? r : at;
        QVERIFY2(at >= 0, qPrintable(row.painted));
        // The display role carries the painted name and the edit role the real one, so editing or
        // sending never picks up the escapes. RemoteNameBytes must give the same name as UTF-8
        // bytes.
        QCOMPARE(list.Model()->index(at, 0).data(Qt::DisplayRole).toString(), row.painted);
        QCOMPARE(list.Model()->index(at, 0).data(Qt::EditRole).toString(), row.name);
        QCOMPARE(form->RemoteNameBytes(at), row.name.toStdString());
        evilRow = row.name == evil ? at : evilRow;
    }

    TModalAnswerer answerer;
    QString title;
    // Called while the question is open; the button it returns is the one that answers. Omitir
    // skips the file, so the local copy must still read "local" afterwards.
    answerer.Existing = [&](TExistingFileForm& question) {
        title = question.windowTitle();
        const QString shot = qEnvironmentVariable("VESK_EXISTING_SHOT");
        if (!shot.isEmpty())
            question.grab().save(shot);
        return question.Omitir;
    };
    list.Selection()->clearSelection();
    list.SetSelected(evilRow, true);
    form->DownloadClick();

    QCOMPARE(title, QStringLiteral("Archivo existente"));
    QCOMPARE(answerer.Asked,
             QStringList{QStringLiteral("Ya existe \"evil\\u202Etxt.exe\" en el destino.")});
    QCOMPARE(ReadFile(localRoot / fs::path(evil.toStdString())), std::string("local"));
    // The log must not repeat the raw override or escape character for any step of the command.
    for (const QString& line : LogTexts(*form))
        QVERIFY2(!line.contains(QChar(0x202E)) && !line.contains(QChar(0x1B)), qPrintable(line));

    // Into a folder named with an override: the path box shows the path escaped, and keeps
    // the bytes that go back there.
    const QString folder = QString::fromUtf8("dir\u202Eabc");
    fs::create_directory(server.Home() / fs::path(folder.toStdString()));
    // The folder was created after the list was filled, so it needs a refresh before it can be
    // selected.
    form->ActualizarRClick();
    list.Selection()->clearSelection();
    for (int r = 0; r < list.Count(); ++r)
        list.SetSelected(r, list.Caption(r) == folder);
    // The double click acts on the selection, so exactly one row, the new folder, has to be
    // selected.
    QCOMPARE(list.SelCount(), 1);
    form->ListView2DblClick();
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/dir\\u202Eabc"));
    // The literal is split after \xae because a hex escape takes every hex digit that follows, and
    // "abc" would be read as part of it.
    QCOMPARE(form->ComboBox2->currentData().toByteArray(), QByteArray("/dir\xe2\x80\xae"
                                                                      "abc"));
    // Checked last, so it covers both the skipped download and the folder change: neither may have
    // raised another message box.
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(answerer.Boxes.join(" | ")));
}

QTEST_MAIN(TransferQuestionsTest)
#include "TransferQuestionsTest.moc"
