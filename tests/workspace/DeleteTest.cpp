// Deleting folders from the local pane as the user does it, on real files: the question about a
// folder names it and what it holds, and a long delete shows its progress and stops at
// "Cancelar".

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/DeleteF.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

void WriteFile(const QString& path) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Names of files and folders below `root`, relative, sorted.
QStringList TreeOf(const QString& root) {
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    names.sort();
    return names;
}

void SelectOnly(TListView& list, const QString& caption) {
    for (int row = 0; row < list.Count(); ++row)
        list.SetSelected(row, list.Caption(row) == caption);
}

// Answers the delete questions with `answer` (the button's text), noting caption and lines.
class TQuestions : public QObject {
public:
    explicit TQuestions(QString answer) : Answer(std::move(answer)) {
        connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        Timer.start(5);
    }
    QStringList Asked; // "caption|line 1|line 2"

private:
    void Poll() {
        auto* form = qobject_cast<TDeleteForm*>(QApplication::activeModalWidget());
        if (!form || form == Answered)
            return;
        Answered = form;
        Asked << form->windowTitle() + "|" + form->Label1->text() + "|" +
                     (form->Label2->isVisible() ? form->Label2->text() : QString());
        for (QPushButton* button : form->findChildren<QPushButton*>())
            if (button->text() == Answer)
                return button->click();
    }
    QString Answer;
    QPointer<QWidget> Answered;
    QTimer Timer;
};

// Notes each time the progress dialog is shown, with its figures then. With `cancelAt`, presses
// its "Cancelar" once that many files are under way, from the event loop as a click comes.
class TProgressWatch : public QObject {
public:
    explicit TProgressWatch(int cancelAt) : CancelAt(cancelAt) {
        qApp->installEventFilter(this);
        connect(&Poll, &QTimer::timeout, this, [this] {
            if (Dialog && Dialog->Done() >= CancelAt) {
                Poll.stop();
                CancelledAt = Dialog->Done();
                QTest::mouseClick(Dialog->Button1, Qt::LeftButton);
            }
        });
    }
    ~TProgressWatch() override { qApp->removeEventFilter(this); }
    QStringList Shown; // "caption|line 2"
    QPointer<TDeleteProgressForm> Dialog;
    int CancelledAt = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<TDeleteProgressForm*>(watched);
        if (dialog && event->type() == QEvent::Show) {
            Dialog = dialog;
            Shown << dialog->windowTitle() + "|" + dialog->Label2->text();
            if (CancelAt > 0)
                Poll.start(0);
        }
        return false;
    }

private:
    int CancelAt;
    QTimer Poll;
};

} // namespace

class DeleteTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folderQuestionNamesWhatItHolds_data();
    void folderQuestionNamesWhatItHolds();
    void longDeleteShowsProgressAndCancels_data();
    void longDeleteShowsProgressAndCancels();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TFormMain> Form;
    QString StartFolder;

    QString Path(const QString& name) const { return Dir->filePath(name); }
};

void DeleteTest::init() {
    StartFolder = QDir::currentPath();
    Settings = std::make_unique<TTestSettings>();
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Form = std::make_unique<TFormMain>();
    Form->FormCreate();
    TDeleteProgressForm::ShowAfterMs = 700;
}

void DeleteTest::cleanup() {
    Form.reset();
    QDir::setCurrent(StartFolder);
    Dir.reset();
    Settings.reset();
    TDeleteProgressForm::ShowAfterMs = 700;
}

void DeleteTest::folderQuestionNamesWhatItHolds_data() {
    QTest::addColumn<QStringList>("folders"); // below the folder "mis fotos"
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("held");

    QTest::newRow("files and folders, deep")
        << QStringList{"a", "a/b"} << QStringList{"1.jpg", "2.jpg", "a/3.jpg", "a/b/4.jpg"}
        << QStringLiteral("Con todo lo que contiene: 4 archivos y 2 carpetas.");
    QTest::newRow("one of each") << QStringList{"a"} << QStringList{"a/1.jpg"}
                                 << QStringLiteral(
                                        "Con todo lo que contiene: 1 archivo y 1 carpeta.");
    QTest::newRow("files only") << QStringList{} << QStringList{"1.jpg", "2.jpg"}
                                << QStringLiteral("Con todo lo que contiene: 2 archivos.");
    QTest::newRow("an empty folder inside")
        << QStringList{"a"} << QStringList{}
        << QStringLiteral("Con todo lo que contiene: 1 carpeta.");
    // Names that begin with "." are not deleted, so they are not counted either.
    QTest::newRow("hidden names only")
        << QStringList{".cache"} << QStringList{".oculto", ".cache/x"}
        << QString::fromUtf8("Está vacía.");
    QTest::newRow("empty") << QStringList{} << QStringList{} << QString::fromUtf8("Está vacía.");
}

// Answered "No": the question is the whole outcome, and the folder stays as it was.
void DeleteTest::folderQuestionNamesWhatItHolds() {
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, held);
    const QString top = Path(QStringLiteral("mis fotos"));
    QVERIFY(QDir().mkpath(top));
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(top + "/" + folder));
    for (const QString& file : files)
        WriteFile(top + "/" + file);
    const QStringList before = TreeOf(Dir->path());
    Form->ChangeLocalDir(Dir->path());
    SelectOnly(*Form->ListView1, QStringLiteral("mis fotos"));

    TQuestions questions(QStringLiteral("No"));
    Form->EliminarL->trigger();

    QCOMPARE(
        questions.Asked,
        QStringList{QString::fromUtf8("Borrar carpeta|¿Borrar la carpeta mis fotos ?|") + held});
    QCOMPARE(TreeOf(Dir->path()), before);
    QVERIFY(Form->isEnabled());
}

void DeleteTest::longDeleteShowsProgressAndCancels_data() {
    QTest::addColumn<int>("showAfterMs");
    QTest::addColumn<int>("cancelAt"); // 0: not cancelled
    QTest::newRow("long: shown, Cancelar inside the subfolder") << 0 << 100;
    // The near miss: a delete that ends within the moment shows nothing.
    QTest::newRow("short: never shown") << 600000 << 0;
}

void DeleteTest::longDeleteShowsProgressAndCancels() {
    QFETCH(int, showAfterMs);
    QFETCH(int, cancelAt);
    TDeleteProgressForm::ShowAfterMs = showAfterMs;
    constexpr int Files = 300;
    QVERIFY(QDir().mkpath(Path("arbol/sub")));
    WriteFile(Path("suelto.txt"));
    for (int i = 0; i < Files - 1; ++i)
        WriteFile(Path(QStringLiteral("arbol/sub/%1.txt").arg(i)));
    Form->ChangeLocalDir(Dir->path());
    for (int row = 0; row < Form->ListView1->Count(); ++row)
        Form->ListView1->SetSelected(row, true);

    TQuestions questions(QStringLiteral("Si"));
    TProgressWatch progress(cancelAt);
    Form->EliminarL->trigger();

    QCOMPARE(questions.Asked.size(), 2); // the loose file, then the folder as a whole
    QVERIFY(Form->isEnabled());
    QVERIFY(!progress.Dialog); // gone with the command
    const QStringList left = TreeOf(Dir->path());
    if (cancelAt == 0) {
        QCOMPARE(progress.Shown, QStringList());
        QCOMPARE(left, QStringList());
        QCOMPARE(Form->ListView1->Count(), 0);
        return;
    }
    // Shown at the first file, with the total the pane counted. The file under way when
    // "Cancelar" came goes, none after it.
    QCOMPARE(progress.Shown,
             QStringList{QStringLiteral("Borrando|1 de %1 archivos borrados").arg(Files)});
    QVERIFY(progress.CancelledAt >= cancelAt && progress.CancelledAt < Files);
    // "arbol", "arbol/sub" and the files not yet under way.
    QCOMPARE(left.size(), 2 + Files - progress.CancelledAt);
    QVERIFY(left.contains(QStringLiteral("arbol/sub")));
    QCOMPARE(Form->ListView1->Count(), 1);
    QCOMPARE(Form->ListView1->Caption(0), QStringLiteral("arbol"));
}

QTEST_MAIN(DeleteTest)
#include "DeleteTest.moc"
