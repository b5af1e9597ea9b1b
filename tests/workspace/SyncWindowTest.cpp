// "Sincronizar" and "Comparar carpetas" in the window against a real server: the rows checked and
// unchecked in the plan change what runs, the deletions are confirmed once more (a "No" keeps the
// dialog and changes nothing), a cancel in the middle leaves every file old or new, and the
// panes' marks follow the refill after the sync.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"
#include "workspace/panes/CompareMarks.h"
#include "workspace/sync/SyncForm.h"
#include "workspace/sync/SyncPlanModel.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTreeView>

#include <sys/stat.h>
#include <utime.h>

using namespace transfertest;
using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;

namespace {

constexpr int ModalWaitMs = 20000;

// Waits (bounded) for a modal widget of type T, then hands it to `answer`, which must close it
// or open the next one. The poll runs from whatever modal loop is running.
template <class T> void AnswerModalOf(std::function<void(T&)> answer, bool* seen = nullptr) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, clock, poll, seen] {
        if (T* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (seen)
                *seen = true;
            *poll = nullptr; // break the self-reference first: answer may open the next modal
            answer(*modal);
            return;
        }
        if (clock->elapsed() < ModalWaitMs)
            QTimer::singleShot(10, *poll);
        else
            *poll = nullptr;
    };
    QTimer::singleShot(0, *poll);
}

int RowOf(const TSyncPlanModel& model, const std::string& path) {
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.Action(row).Path == path)
            return row;
    return -1;
}

// What a click on a row's check box sets.
void Uncheck(TSyncPlanModel& model, const std::string& path) {
    const int row = RowOf(model, path);
    QVERIFY2(row >= 0, path.c_str());
    QVERIFY(model.setData(model.index(row, TSyncPlanModel::ActionColumn), Qt::Unchecked,
                          Qt::CheckStateRole));
}

void SetModified(const fs::path& path, std::time_t when) {
    const struct utimbuf times { when, when };
    ::utime(path.c_str(), &times);
}

TCompareMark MarkOf(const TListView& pane, const QString& name) {
    for (int row = 0; row < pane.Count(); ++row)
        if (pane.Caption(row) == name)
            return static_cast<TCompareMark>(pane.Mark(row));
    return TCompareMark::None;
}

} // namespace

class SyncWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void checkedRowsAreWhatRuns();
    void cancelLeavesEveryFileOldOrNew_data();
    void cancelLeavesEveryFileOldOrNew();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    QString StartFolder;
    fs::path LocalRoot;
};

void SyncWindowTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(Local->path().toStdString());
    QVERIFY(QDir::setCurrent(Local->path()));
}

void SyncWindowTest::cleanup() {
    Server.reset();
    QDir::setCurrent(StartFolder);
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

// Local → servidor with the extras deleted: an unchecked upload is not sent, an unchecked
// deletion is not done; the first answer to the deletions' question is "No", which keeps the
// dialog open with nothing changed, then "Sí, borrar".
void SyncWindowTest::checkedRowsAreWhatRuns() {
    Server = std::make_unique<PyFtpServer>();
    const fs::path home = Server->Home();
    const std::time_t old = std::time(nullptr) - 3600;
    WriteFile(LocalRoot / "nuevo.txt", "nuevo");
    WriteFile(LocalRoot / "cambiado.txt", "cambiado y mas largo");
    WriteFile(LocalRoot / "saltado.txt", "no se envia");
    WriteFile(LocalRoot / "sub" / "dentro.bin", BinaryBytes(40000, 3));
    WriteFile(home / "cambiado.txt", "viejo");
    SetModified(home / "cambiado.txt", old);
    WriteFile(home / "sobra.txt", "se borra");
    WriteFile(home / "sobra2.txt", "se queda");
    WriteFile(home / "igual.txt", "igual");
    WriteFile(LocalRoot / "igual.txt", "igual");
    SetModified(home / "igual.txt", old);
    SetModified(LocalRoot / "igual.txt", old);
    const auto serverBefore = Tree(home);

    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password, 2, true);
    QVERIFY(form->Connected);
    QVERIFY(form->Sincronizar->isEnabled());
    form->CompararCarpetas->setChecked(true);
    QVERIFY(form->CompareLegend->isVisibleTo(form.get()));
    QCOMPARE(MarkOf(*form->ListView1, QStringLiteral("nuevo.txt")), TCompareMark::OnlyHere);
    QCOMPARE(MarkOf(*form->ListView2, QStringLiteral("sobra.txt")), TCompareMark::OnlyHere);

    bool planSeen = false;
    bool refusedSeen = false;
    bool confirmedSeen = false;
    QString confirmText;
    AnswerModalOf<TSyncForm>(
        [&](TSyncForm& dialog) {
            QVERIFY(dialog.Up->isChecked());
            QVERIFY(!dialog.DeleteExtras->isChecked()); // off until asked for
            QCOMPARE(dialog.Deletions().rowCount(), 0);
            dialog.DeleteExtras->click();
            QCOMPARE(dialog.Deletions().rowCount(), 2);
            QVERIFY(RowOf(dialog.Transfers(), "igual.txt") < 0 ||
                    !dialog.Transfers().Checked(RowOf(dialog.Transfers(), "igual.txt")));
            Uncheck(dialog.Transfers(), "saltado.txt");
            Uncheck(dialog.Deletions(), "sobra2.txt");
            QVERIFY2(dialog.Totals->text().contains(QStringLiteral("Borrar: 1")),
                     qPrintable(dialog.Totals->text()));
            // The README's picture of the plan is this dialog, grabbed when asked for.
            if (const QString picture = qEnvironmentVariable("VESK_SYNC_SCREENSHOT");
                !picture.isEmpty())
                QVERIFY(dialog.grab().save(picture, "PNG"));
            // The first "Sincronizar" is answered "No": the dialog stays, nothing has changed.
            AnswerModalOf<QMessageBox>(
                [&](QMessageBox& box) {
                    QCOMPARE(box.objectName(), QStringLiteral("SyncDeleteConfirm"));
                    confirmText = box.text();
                    box.findChild<QPushButton*>(QStringLiteral("No"))->click();
                },
                &refusedSeen);
            dialog.Run->click();
            QVERIFY(refusedSeen);
            QVERIFY(dialog.isVisible());
            QCOMPARE(Tree(home), serverBefore);
            AnswerModalOf<QMessageBox>(
                [](QMessageBox& box) {
                    box.findChild<QPushButton*>(QStringLiteral("Yes"))->click();
                },
                &confirmedSeen);
            dialog.Run->click();
        },
        &planSeen);
    form->Sincronizar->trigger();

    QVERIFY(planSeen);
    QVERIFY(confirmedSeen);
    QVERIFY2(confirmText.contains(QStringLiteral("1 elemento")), qPrintable(confirmText));
    QCOMPARE(CommandEndMismatch(*form), QString());
    auto expected = serverBefore;
    expected["nuevo.txt"] = "nuevo";
    expected["cambiado.txt"] = "cambiado y mas largo";
    expected["sub"] = "<dir>";
    expected["sub/dentro.bin"] = BinaryBytes(40000, 3);
    expected.erase("sobra.txt");
    const auto after = Tree(home);
    std::map<std::string, std::string> visible;
    for (const auto& [path, content] : after)
        if (!path.starts_with(".vesk-sync"))
            visible[path] = content;
    QVERIFY2(visible == expected, qPrintable(LogTexts(*form).join('\n')));

    // Both panes were refilled and marked again: what was left out is still only on its side.
    QCOMPARE(MarkOf(*form->ListView1, QStringLiteral("saltado.txt")), TCompareMark::OnlyHere);
    QCOMPARE(MarkOf(*form->ListView2, QStringLiteral("sobra2.txt")), TCompareMark::OnlyHere);
    QCOMPARE(MarkOf(*form->ListView2, QStringLiteral("nuevo.txt")) == TCompareMark::OnlyHere,
             false);
    QCOMPARE(MarkOf(*form->ListView1, QStringLiteral("igual.txt")), TCompareMark::None);
    form->CompararCarpetas->setChecked(false);
    QCOMPARE(MarkOf(*form->ListView1, QStringLiteral("saltado.txt")), TCompareMark::None);
}

void SyncWindowTest::cancelLeavesEveryFileOldOrNew_data() {
    QTest::addColumn<bool>("up");
    QTest::newRow("Local → servidor") << true;
    QTest::newRow("Servidor → local") << false;
}

// Cancelled while the first file is on its way: every file on the target side is its old or its
// new self, never part of one.
void SyncWindowTest::cancelLeavesEveryFileOldOrNew() {
    QFETCH(bool, up);
    PyFtpServerOptions options;
    options.DataRate = 64 * 1024;
    Server = std::make_unique<PyFtpServer>(options);
    const fs::path home = Server->Home();
    const fs::path source = up ? LocalRoot : home;
    const fs::path target = up ? home : LocalRoot;
    const std::time_t old = std::time(nullptr) - 3600;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> fresh;
    for (int file = 0; file < 3; ++file) {
        const std::string name = "f" + std::to_string(file) + ".bin";
        fresh[name] = BinaryBytes(192 << 10, static_cast<unsigned>(file));
        before[name] = "viejo " + name;
        WriteFile(source / name, fresh[name]);
        WriteFile(target / name, before[name]);
        SetModified(target / name, old);
    }
    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password, 1, true);
    QVERIFY(form->Connected);

    const QString command = up ? QStringLiteral("STOR ") : QStringLiteral("RETR ");
    bool cancelled = false;
    QTimer cancel;
    cancel.setInterval(5);
    connect(&cancel, &QTimer::timeout, [&] {
        const QStringList log = LogTexts(*form);
        const bool moving = std::any_of(
            log.begin(), log.end(), [&](const QString& line) { return line.startsWith(command); });
        if (!cancelled && form->ProgressForm && moving) {
            cancelled = true;
            QTest::mouseClick(form->ProgressForm->Button1, Qt::LeftButton);
        }
    });
    cancel.start();
    AnswerModalOf<TSyncForm>([up](TSyncForm& dialog) {
        (up ? dialog.Up : dialog.Down)->click();
        const TSyncActionKind kind = up ? TSyncActionKind::Upload : TSyncActionKind::Download;
        QCOMPARE(dialog.Transfers().CheckedTotal(kind).Count, 3);
        dialog.Run->click();
    });
    form->Sincronizar->trigger();
    cancel.stop();

    QVERIFY2(cancelled, "the sync ended before a file was on its way");
    QCOMPARE(CommandEndMismatch(*form), QString());
    int moved = 0;
    for (const auto& [name, content] : fresh) {
        const std::string now = ReadFile(target / name);
        QVERIFY2(now == content || now == before[name], name.c_str());
        moved += now == content ? 1 : 0;
    }
    QVERIFY2(moved < 3, "the cancel stopped nothing");
}

QTEST_MAIN(SyncWindowTest)
#include "SyncWindowTest.moc"
