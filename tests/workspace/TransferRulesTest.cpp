// The rules of the transfers that need no server: which files are text files, and the abort
// when nothing is running.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/FTPMain.h"
#include "workspace/TextFile.h"

#include <QAction>
#include <QtTest>

class TransferRulesTest : public QObject {
    Q_OBJECT
private slots:
    void isTextFile_data();
    void isTextFile();
    void abortWithNothingRunning_data();
    void abortWithNothingRunning();
};

void TransferRulesTest::isTextFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<bool>("text");

    const QStringList usual{QStringLiteral("htm"), QStringLiteral("txt")};
    QTest::newRow("listed extension") << "a.txt" << usual << true;
    QTest::newRow("other letter case") << "notes.TXT" << usual << true;
    QTest::newRow("list in capitals") << "c.txt" << QStringList{QStringLiteral("TXT")} << true;
    QTest::newRow("unlisted extension") << "b.bin" << usual << false;
    QTest::newRow("only the last extension counts")
        << "pack.tar.gz" << QStringList{QStringLiteral("tar")} << false;
    QTest::newRow("last extension listed")
        << "pack.tar.gz" << QStringList{QStringLiteral("gz")} << true;
    QTest::newRow("no dot: the whole name, not listed") << "Makefile" << usual << false;
    QTest::newRow("no dot: the whole name, listed")
        << "Makefile" << QStringList{QStringLiteral("Makefile")} << true;
    QTest::newRow("a name like an extension") << "txt" << usual << true;
    QTest::newRow("dot file: the text after the dot") << ".htm" << usual << true;
    QTest::newRow("ends in a dot: the empty text") << "fin." << usual << false;
    QTest::newRow("ends in a dot, empty text listed") << "fin." << QStringList{QString()} << true;
    QTest::newRow("entry with a leading dot never matches")
        << "a.txt" << QStringList{QStringLiteral(".txt")} << false;
    QTest::newRow("empty list") << "a.txt" << QStringList{} << false;
    QTest::newRow("not a prefix") << "a.txtx" << usual << false;
}

void TransferRulesTest::isTextFile() {
    QFETCH(QString, name);
    QFETCH(QStringList, extensions);
    QFETCH(bool, text);

    QCOMPARE(IsTextFileName(name, extensions), text);
    TFormMain form;
    form.TextExtensions = extensions;
    QCOMPARE(form.IsTextFile(name), text);
}

void TransferRulesTest::abortWithNothingRunning_data() {
    QTest::addColumn<bool>("fromButton");
    QTest::newRow("\"Abortar\" during a busy state") << true;
    QTest::newRow("AbortAll") << false;
}

void TransferRulesTest::abortWithNothingRunning() {
    QFETCH(bool, fromButton);
    TTestSettings settings;
    TFormMain form;
    form.AbortRequested = false;
    if (fromButton) {
        form.BeginBusy(QStringLiteral("Actualizando"));
        QVERIFY(form.Abortar->isEnabled());
        form.Abortar->trigger();
        form.EndBusy();
    } else {
        form.AbortAll();
    }
    // The flag stays set until the next transfer or delete command clears it.
    QVERIFY(form.AbortRequested);
}

QTEST_MAIN(TransferRulesTest)
#include "TransferRulesTest.moc"
