// The delete confirmation with its four answers and the flags they leave in the main window,
// and the single-line input dialog.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/DeleteF.h"
#include "workspace/dialogs/NuevaCarpeta.h"
#include "workspace/dialogs/Progress.h"
#include "workspace/window/FTPMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Opens the dialogs for real and answers them from callbacks, since a modal call does not return
// until its dialog closes. Each callback is therefore handed over before the blocking call, notes
// what the dialog shows while it is still open, and then closes it. The checks on the noted
// values, the result and the window's flags follow once the call has returned. The naming test
// also fills dialogs without opening them and reads their labels directly.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() { Settings.reset(); }
    void confirmDelete_data();
    void confirmDelete();
    void yesToAllAsksNoMore();
    void hostileNamesInTheQuestions_data();
    void hostileNamesInTheQuestions();
    void inputDialog_data();
    void inputDialog();

private:
    // Replaced for each data row; the windows are locals of the tests, so they are gone before
    // cleanup() resets it.
    std::unique_ptr<TTestSettings> Settings;
};

void DialogsTest::confirmDelete_data() {
    QTest::addColumn<QString>("answer"); // a button's caption, "Esc" or "cerrar"
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<bool>("yesToAll");
    QTest::addColumn<bool>("abortRequested");
    QTest::newRow("Si") << QStringLiteral("Si") << true << false << false;
    QTest::newRow("Si a todo") << QStringLiteral("Si a todo") << true << true << false;
    QTest::newRow("No") << QStringLiteral("No") << false << false << false;
    QTest::newRow("No a todo") << QStringLiteral("No a todo") << false << false << true;
    QTest::newRow("Esc") << QStringLiteral("Esc") << false << false << true;
    // Closing the dialog by other means refuses the file but, unlike Esc, leaves AbortRequested
    // false.
    QTest::newRow("closed otherwise") << QStringLiteral("cerrar") << false << false << false;
}

// Asked as a delete command asks: with the main window disabled.
void DialogsTest::confirmDelete() {
    QFETCH(QString, answer);
    QFETCH(bool, deletes);
    QFETCH(bool, yesToAll);
    QFETCH(bool, abortRequested);
    TFormMain form;
    form.show();
    // The question has to stay usable while its main window is disabled, or nobody could answer
    // it; `usable` records this.
    form.setEnabled(false);
    QString caption, question, focused;
    // Starts false, so the test fails if the callback never reaches the dialog.
    bool usable = false;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TDeleteForm*>(modal);
        // A failure here leaves only the callback, not the test function; the checks after
        // ConfirmDelete() still run.
        QVERIFY2(dialog, "the delete question is the modal window");
        caption = dialog->windowTitle();
        question = dialog->Label1->text();
        // Read before any answer is given, because answering closes the dialog. Button1 is
        // expected to hold the focus.
        focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
        usable = dialog->isEnabled();
        if (answer == QStringLiteral("Esc"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (answer == QStringLiteral("cerrar"))
            dialog->close();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == answer)
                QTest::mouseClick(button, Qt::LeftButton);
        // Without this a dialog that ignored its answer would keep the modal loop running and the
        // test would hang instead of failing.
        if (dialog->isVisible())
            dialog->done(TDeleteForm::Closed); // the answer did not close it: fail below
    });

    // Blocks until the callback above has closed the dialog; only then are the captured values
    // filled in.
    const bool result = form.ConfirmDelete(QStringLiteral("mi informe final.txt"));

    QVERIFY(usable);
    QCOMPARE(caption, QStringLiteral("Borrar archivo"));
    QCOMPARE(question, QString::fromUtf8("¿Borrar el archivo mi informe final.txt ?"));
    QCOMPARE(focused, QStringLiteral("Button1"));
    QCOMPARE(result, deletes);
    QCOMPARE(form.YesToAll, yesToAll);
    QCOMPARE(form.AbortRequested, abortRequested);
}

// "Si a todo" on the first of five files: that question is the only one shown.
void DialogsTest::yesToAllAsksNoMore() {
    TFormMain form;
    form.show();
    int shown = 0;
    const auto answer = [&](QWidget* modal) {
        ++shown;
        static_cast<TDeleteForm*>(modal)->Button2->click();
    };
    AnswerModal(answer);
    QVERIFY(form.ConfirmDelete(QStringLiteral("1.txt")));
    for (const char* name : {"2.txt", "3.txt", "4.txt", "5.txt"}) {
        // No question is expected, so this only looks whether one came. A zero timer fires from an
        // event loop: if ConfirmDelete() opens a dialog, its loop runs the check, which answers
        // and raises `shown` to 2; otherwise the check waits for processEvents() below.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                answer(modal);
        });
        QVERIFY(form.ConfirmDelete(QString::fromLatin1(name)));
        QCoreApplication::processEvents(); // the check above runs now when no question came
    }
    // Five files were confirmed, and only the first may have counted.
    QCOMPARE(shown, 1);
}

void DialogsTest::inputDialog_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    // Converted to int because the column is an int and exec() returns one.
    QTest::newRow("Aceptar") << QStringLiteral("Aceptar") << int(QDialog::Accepted);
    QTest::newRow("Enter in the edit") << QStringLiteral("Enter") << int(QDialog::Accepted);
    QTest::newRow("Cancelar") << QStringLiteral("Cancelar") << int(QDialog::Rejected);
    QTest::newRow("Esc") << QStringLiteral("Esc") << int(QDialog::Rejected);
    QTest::newRow("close button") << QStringLiteral("cerrar") << int(QDialog::Rejected);
}

void DialogsTest::inputDialog() {
    QFETCH(QString, answer);
    QFETCH(int, result);
    TNCForm dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Nueva carpeta"));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Nueva carpeta"));
    QCOMPARE(dialog.Edit1->text(), QString());
    AnswerModal([&](QWidget* modal) {
        QCOMPARE(modal, &dialog);
        // Typed before every kind of answer, so the last check can show that the text survives a
        // cancel as well.
        QTest::keyClicks(dialog.Edit1, QStringLiteral("datos 2024"));
        // Enter and Esc go to the edit, where the user would be typing, so the result also proves
        // that they take effect from there.
        if (answer == QStringLiteral("Enter"))
            QTest::keyClick(dialog.Edit1, Qt::Key_Return);
        else if (answer == QStringLiteral("Esc"))
            QTest::keyClick(dialog.Edit1, Qt::Key_Escape);
        else if (answer == QStringLiteral("cerrar"))
            dialog.close();
        else
            QTest::mouseClick(answer == QStringLiteral("Aceptar") ? dialog.Button1 : dialog.Button2,
                              Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), result);
    // The text stays even after "Cancelar", so a caller has to go by the result of exec() and not
    // by an empty edit.
    QCOMPARE(dialog.Edit1->text(), QStringLiteral("datos 2024"));
}

void DialogsTest::hostileNamesInTheQuestions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // the name as the question shows it
    // U+2068 opens a first strong isolate and U+2069 closes it: the text between them takes its
    // own direction without reordering its surroundings.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    // The single character U+202E becomes six visible ones. Left as it is, it would reverse what
    // follows, and the name would read "evilexe.txt".
    QTest::newRow("right-to-left override")
        << QString::fromUtf8("evil\u202Etxt.exe") << QStringLiteral("evil\\u202Etxt.exe");
    QTest::newRow("isolates and a mark") << QString::fromUtf8("a\u2066b\u2067c\u200Fd")
                                         << QStringLiteral("a\\u2066b\\u2067c\\u200Fd");
    // Control characters take the short form with two hex digits. In the expected text the "b"
    // after "\x0D" is the name's own letter, not part of the code.
    QTest::newRow("CR and LF") << QStringLiteral("a\rb\nc.txt")
                               << QStringLiteral("a\\x0Db\\x0Ac.txt");
    // Only the control characters are replaced; the "[2J" between them is ordinary text and stays.
    QTest::newRow("terminal escape")
        << QStringLiteral("\x1b[2J\x01.txt") << QStringLiteral("\\x1B[2J\\x01.txt");
    // Markup is left unchanged, so it relies on the label's plain text format, checked in the test
    // below.
    QTest::newRow("markup") << QStringLiteral("<b>negrita</b>") << QStringLiteral("<b>negrita</b>");
    // Right-to-left letters stay readable but are wrapped in an isolate, which keeps the " ?"
    // after the name in its place. The plain name below gets no wrapping.
    QTest::newRow("Hebrew, isolated")
        << QString::fromUtf8("שלום.txt") << fsi + QString::fromUtf8("שלום.txt") + pdi;
    QTest::newRow("plain") << QStringLiteral("informe.txt") << QStringLiteral("informe.txt");
}

// The file question, the folder question and the progress dialog name the file as it is, in a
// sentence that stays in its order and on its line, with markup shown as text.
void DialogsTest::hostileNamesInTheQuestions() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    TFormMain form;
    form.show();
    QString question;
    // Starts at a value other than the expected one, so the comparison fails if the callback never
    // read the label.
    Qt::TextFormat format = Qt::AutoText;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TDeleteForm*>(modal);
        QVERIFY2(dialog, "the delete question is the modal window");
        question = dialog->Label1->text();
        format = dialog->Label1->textFormat();
        // Refuses the file, which is why ConfirmDelete() must return false.
        dialog->Button3->click();
    });
    QVERIFY(!form.ConfirmDelete(name));
    QCOMPARE(question, QString::fromUtf8("¿Borrar el archivo ") + shown + QStringLiteral(" ?"));
    QCOMPARE(format, Qt::PlainText);

    // This dialog is never executed: AskAboutFolder() fills the labels, and they are read at once.
    TDeleteForm folder;
    folder.AskAboutFolder(name, TFolderContents{1, 0});
    QCOMPARE(folder.Label1->text(),
             QString::fromUtf8("¿Borrar la carpeta ") + shown + QStringLiteral(" ?"));
    QCOMPARE(folder.Label1->textFormat(), Qt::PlainText);

    TProgressForm progress(nullptr, [] {});
    progress.ShowFile(name, 1, 1, 0);
    QCOMPARE(progress.Label1->text(), shown);
    QCOMPARE(progress.Label1->textFormat(), Qt::PlainText);
    // Names are treated one by one and then joined, so the ", " stays outside the isolate of a
    // Hebrew name.
    progress.ShowFiles({name, QStringLiteral("otro.txt")});
    QCOMPARE(progress.Label1->text(), shown + QStringLiteral(", otro.txt"));
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
