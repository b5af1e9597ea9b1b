// The rules of the transfers that need no server: which files are text files, what the
// progress dialog shows, which remote names a folder download takes, and the abort when
// nothing is running.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/ProgressFigures.h"
#include "workspace/panes/TextFile.h"
#include "workspace/transfer/TransferDecisions.h"
#include "workspace/transfer/TransferPaths.h"
#include "workspace/transfer/TransferReport.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QtTest>

#include <climits>
#include <cstdlib>

// Calls the functions that decide and format things for a transfer, most of them directly with
// values from the _data rows, and compares their results. No server is involved; a window is built
// only where a method or a button of it is under test. The rows sit mostly on borders, such as
// 2000 ms, the largest int or the twentieth failure, so a changed comparison shows up as one named
// row.
class TransferRulesTest : public QObject {
    Q_OBJECT
private slots:
    void isTextFile_data();
    void isTextFile();
    void progressFigures_data();
    void progressFigures();
    void progressBarPastTwoGiB_data();
    void progressBarPastTwoGiB();
    void timeLeft_data();
    void timeLeft();
    void remoteListingSplit();
    void abortWithNothingRunning_data();
    void abortWithNothingRunning();
    void freeName_data();
    void freeName();
    void failureReportBound_data();
    void failureReportBound();
};

// The text after the last dot is compared with the list's entries without regard to case. A name
// with no dot is compared whole, so "Makefile" matches only when it is listed itself, and entries
// are written without a dot.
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
    // The window's method must agree with the free function once its TextExtensions holds the same
    // list.
    TFormMain form;
    form.TextExtensions = extensions;
    QCOMPARE(form.IsTextFile(name), text);
}

// A total of 0 means the size is unknown. Amounts are in units of 1024 bytes with one decimal, and
// rates are averages over the whole elapsed time.
void TransferRulesTest::progressFigures_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<uint>("elapsedMs");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("percent"); // empty: the size is unknown
    QTest::addColumn<QString>("amount");

    const qint64 GiB = qint64(1) << 30;
    QTest::newRow("half") << qint64(1536) << qint64(3072) << 500u << "C"
                          << ""
                          << "50%"
                          << "1.5 KB de 3.0 KB";
    // 3071 * 100 / 3072 is 99.97, cut to 99, so "100%" appears only when the file is complete. The
    // amount is rounded instead: 2.999 KB reads as 3.0.
    QTest::newRow("truncated, never rounded up") << qint64(3071) << qint64(3072) << 500u << "C"
                                                 << ""
                                                 << "99%"
                                                 << "3.0 KB de 3.0 KB";
    // 30000000 * 100 is 3000000000, more than a 32-bit int holds, so the percentage must be
    // computed with 64 bits.
    QTest::newRow("above 21 MB: the product in 64 bits")
        << qint64(30000000) << qint64(60000000) << 0u << "C"
        << ""
        << "50%"
        << "29296.9 KB de 58593.8 KB";
    QTest::newRow("5 GiB") << 4 * GiB << 5 * GiB << 0u << "C"
                           << ""
                           << "80%"
                           << "4194304.0 KB de 5242880.0 KB";
    // The limit is exclusive: at exactly 2000 ms the rate is still empty, one millisecond later it
    // shows.
    QTest::newRow("no rate at 2000 ms") << qint64(2048000) << qint64(0) << 2000u << "C"
                                        << ""
                                        << ""
                                        << "";
    // 2048000 bytes are 2000 KB, and over 2.001 s that gives 999.5 KB/s. The rate needs no total,
    // so it is the only text shown here.
    QTest::newRow("rate after 2000 ms, size unknown")
        << qint64(2048000) << qint64(0) << 2001u << "C"
        << "999.5 KB/s"
        << ""
        << "";
    QTest::newRow("rate without group separator")
        << qint64(20480000) << qint64(40960000) << 4000u << "C"
        << "5000.0 KB/s"
        << "50%"
        << "20000.0 KB de 40000.0 KB";
    // 1.5 KB in 3 s is 0.5 KB/s, written with a comma in the rate and in both amounts.
    QTest::newRow("the user's decimal separator")
        << qint64(1536) << qint64(3072) << 3000u << "es_ES"
        << "0,5 KB/s"
        << "50%"
        << "1,5 KB de 3,0 KB";
}

void TransferRulesTest::progressFigures() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, total);
    QFETCH(uint, elapsedMs);
    QFETCH(QString, locale);
    QFETCH(QString, rate);
    QFETCH(QString, percent);
    QFETCH(QString, amount);

    const TProgressFigures figures = ProgressFigures(bytes, total, elapsedMs, QLocale(locale));
    QCOMPARE(figures.Rate, rate);
    // Percent and Amount are empty exactly in the rows where the total is 0.
    QCOMPARE(figures.HasTotal, total != 0);
    QCOMPARE(figures.Percent, percent);
    QCOMPARE(figures.Amount, amount);
}

// QProgressBar counts in int, so a larger total has to be scaled down. The rows stand on both
// sides of that border: INT_MAX still fits as it is, while 2 GiB is one more and needs a shift of
// 1.
void TransferRulesTest::progressBarPastTwoGiB_data() {
    QTest::addColumn<qint64>("total");
    QTest::newRow("small") << qint64(3072);
    QTest::newRow("the largest int") << qint64(INT_MAX);
    QTest::newRow("2 GiB") << (qint64(1) << 31);
    QTest::newRow("5 GiB") << (qint64(5) << 30);
    QTest::newRow("1 TiB and a byte") << (qint64(1) << 40) + 1;
}

// BarShift says how many bits to drop so that the total fits an int, and BarPosition applies the
// same shift to the bytes. For 5 GiB the shift is 2: 5368709120 >> 2 is 1342177280, while a shift
// of 1 would still be too large.
void TransferRulesTest::progressBarPastTwoGiB() {
    QFETCH(qint64, total);
    const int shift = BarShift(total);
    const qint64 range = total >> shift;
    QVERIFY(range <= INT_MAX);
    // A range of at most half of INT_MAX would mean one bit too many was dropped, making the bar
    // coarser than needed.
    QVERIFY2(shift == 0 || range > INT_MAX / 2, "the bar keeps as many steps as it can");
    QCOMPARE(BarPosition(0, total, shift), 0);
    QCOMPARE(BarPosition(total, total, shift), int(range));
    const int half = BarPosition(total / 2, total, shift);
    // Halving an odd total and shifting both cut off fractions, so the middle may be one step off.
    QVERIFY(std::abs(half - range / 2) <= 1);
    // A position past the maximum must be held at the end of the bar.
    QCOMPARE(BarPosition(total + 100, total, shift), int(range)); // a file that grew
}

// The time is remaining bytes divided by the rate, as hours, minutes and seconds. Hours are not
// turned into days: 2^40 / 2^20 is 1048576 s, which is 291 h, 16 min and 16 s.
void TransferRulesTest::timeLeft_data() {
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("shown");
    // With a rate of 0 there is nothing to divide by, so the text stays empty.
    QTest::newRow("no rate yet") << qint64(1000) << 0.0 << QString();
    // 3000 bytes at a third of 1000 per second take 9 seconds; a double can only approximate that
    // rate, and the text must still read 9.
    QTest::newRow("nine seconds") << qint64(3000) << 1000.0 / 3.0
                                  << QStringLiteral("Tiempo restante: 0:00:09");
    QTest::newRow("done") << qint64(0) << 333.0 << QStringLiteral("Tiempo restante: 0:00:00");
    // 1 TiB left at 1 MiB/s.
    QTest::newRow("hours") << (qint64(1) << 40) << double(1 << 20)
                           << QStringLiteral("Tiempo restante: 291:16:16");
}

void TransferRulesTest::timeLeft() {
    QFETCH(qint64, remaining);
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, shown);
    QCOMPARE(TimeLeftText(remaining, bytesPerSecond), shown);
}

// The two vectors run in parallel: attributes[i] belongs to names[i], so they must keep the same
// length when an entry is added. The result sorts each entry into folders, files or refused names,
// keeping the listing's order.
void TransferRulesTest::remoteListingSplit() {
    const std::vector<std::string> attributes{
        "drwxr-xr-x", "-rw-r--r--", "drwxr-xr-x", "drwxr-xr-x", "-rw-r--r--",
        "-rw-r--r--", "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", "-rw-r--r--",
        "drwxr-xr-x", "-rw-r--r--", "",           "-rw-r--r--"};
    const std::vector<std::string> names{
        "sub dir", "a file.txt", ".svn", ".", ".htaccess",     "..",   "../evil", "up/../x",
        "enlace",  "a\\b",       "c/d",  "",  "sin atributos", "vacio"};
    const TRemoteEntries entries = SplitRemoteListing(attributes, names);
    // Only "sub dir" is left as a folder. ".svn" and "." are folders too, but they are dropped
    // without being reported as refused.
    QCOMPARE(entries.Folders, QStringList{QStringLiteral("sub dir")});
    // A link and an entry without attributes count as files; only a leading "d" makes a folder. A
    // leading dot does not exclude a file, as ".htaccess" shows.
    QCOMPARE(entries.Files, (QStringList{QStringLiteral("a file.txt"), QStringLiteral(".htaccess"),
                                         QStringLiteral("enlace"), QStringLiteral("sin atributos"),
                                         QStringLiteral("vacio")}));
    // Refused are "..", the empty name and names holding a slash or a backslash, whether listed as
    // file or folder. The final QString() stands for the empty name, since QCOMPARE treats null
    // and empty strings as equal.
    QCOMPARE(entries.Refused, (QStringList{QStringLiteral(".."), QStringLiteral("../evil"),
                                           QStringLiteral("up/../x"), QStringLiteral("a\\b"),
                                           QStringLiteral("c/d"), QString()}));
}

void TransferRulesTest::abortWithNothingRunning_data() {
    QTest::addColumn<bool>("fromButton");
    QTest::newRow("\"Abortar\" during a busy state") << true;
    QTest::newRow("AbortAll") << false;
}

// An abort must be recorded even when no transfer is there to notice it, both from the button and
// from a direct AbortAll().
void TransferRulesTest::abortWithNothingRunning() {
    QFETCH(bool, fromButton);
    TTestSettings settings;
    TFormMain form;
    form.AbortRequested = false;
    if (fromButton) {
        form.BeginBusy(QStringLiteral("Actualizando"));
        // The busy state alone, without a transfer, has to enable the button.
        QVERIFY(form.Abortar->isEnabled());
        form.Abortar->trigger();
        // Ends the busy state before the check, so the test also shows that EndBusy() leaves the
        // flag set.
        form.EndBusy();
    } else {
        form.AbortAll();
    }
    // The flag stays set until the next transfer or delete command clears it.
    QVERIFY(form.AbortRequested);
}

// The number goes before the last extension and counts up from 1. Unlike in the text file rule,
// the dot that starts ".perfil" does not begin an extension here.
void TransferRulesTest::freeName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("free");
    QTest::newRow("the number before the extension")
        << "informe.pdf" << QStringList{} << "informe (1).pdf";
    QTest::newRow("the first number not taken")
        << "informe.pdf" << QStringList{"informe (1).pdf", "informe (2).pdf"} << "informe (3).pdf";
    QTest::newRow("only the last extension")
        << "copia.tar.gz" << QStringList{} << "copia.tar (1).gz";
    QTest::newRow("no extension") << "LEEME" << QStringList{} << "LEEME (1)";
    QTest::newRow("a dot file has no extension") << ".perfil" << QStringList{} << ".perfil (1)";
}

void TransferRulesTest::freeName() {
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, free);
    // FreeName asks this predicate about each candidate and returns the first it calls free. With
    // "(1)" and "(2)" taken it gives "(3)"; the bare name is not offered even when nothing is
    // taken.
    QCOMPARE(FreeName(name, [&](const QString& candidate) { return taken.contains(candidate); }),
             free);
}

// The report has one heading line, then up to twenty failures by name, then a count of the rest.
// 20 failures make 21 lines; 21 make 22, the last one being "y 1 más".
void TransferRulesTest::failureReportBound_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("last");
    QTest::newRow("one") << 1 << 2 << "f1: 550 No.";
    QTest::newRow("twenty: all named") << 20 << 21 << "f20: 550 No.";
    QTest::newRow("twenty-one: twenty and the count") << 21 << 22 << QString::fromUtf8("y 1 más");
}

void TransferRulesTest::failureReportBound() {
    QFETCH(int, failures);
    QFETCH(int, lines);
    QFETCH(QString, last);
    QList<TTransferFailure> list;
    for (int i = 1; i <= failures; ++i)
        list.append({QStringLiteral("f%1").arg(i), QStringLiteral("550 No.")});
    // Splitting also counts an empty last line, so a line break at the end of the report would
    // make the size one too high.
    const QStringList text = FailureReportText(list).split(QLatin1Char('\n'));
    QCOMPARE(text.size(), lines);
    QCOMPARE(text.last(), last);
}

QTEST_MAIN(TransferRulesTest)
#include "TransferRulesTest.moc"
