// The protocol log as the user sees it: numbered, time-stamped, coloured lines; save; clear.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/window/FTPMain.h"
#include "workspace/window/LogArchive.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

namespace {

// Drives the main window's log as its callers do and reads the result back from the view or the
// saved file. A test builds a form, feeds it through AddLogLine or the session status handlers,
// then flushes, because added lines may wait before they reach the view. LastLine does that flush
// and returns the newest block, LinePattern takes it apart, and ColourOf and Expected compare its
// colour. Numbers belong to the form and outlive a clear, so a new form is what starts them at 1
// again. The archive behind the saved log is also tested alone, with a small cap.
enum TColour { Normal, Maroon, Blue };

// The normal colour is read from the view's palette at the time of the call, so it follows the
// enabled or disabled state. Call this while the window is enabled, or save the colour beforehand
// as coloursOfLinesLoggedWhileDisabled does.
QColor Expected(TColour colour, const QPlainTextEdit* log) {
    switch (colour) {
    case Maroon:
        return QColor(128, 0, 0);
    case Blue:
        return QColor(0, 0, 255);
    default:
        return log->palette().color(QPalette::ButtonText);
    }
}

QTextBlock LastLine(TFormMain& form) {
    form.FlushLog();
    return form.RichEdit1->document()->lastBlock();
}

// Every character of the line in one colour; an invalid colour when they differ.
QColor ColourOf(const QTextBlock& block) {
    // Starts invalid so that the first fragment sets the colour without a comparison. A block with
    // no fragments therefore also gives an invalid colour.
    QColor colour;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QColor part = it.fragment().charFormat().foreground().color();
        if (colour.isValid() && part != colour)
            return {};
        colour = part;
    }
    return colour;
}

// Group 1 is the number, 2 to 4 the time and 5 the text after exactly three spaces: "<000002>
// 12:34:56   USER x" gives "000002", "12", "34", "56", "USER x". Six digits are a minimum, so
// <1000000> matches too.
const QRegularExpression
    LinePattern(QStringLiteral("^<(\\d{6,})> (\\d\\d):(\\d\\d):(\\d\\d)   (.*)$"));

} // namespace

// Qt Test runs init and cleanup around every test function and around every row of a data-driven
// one, so no settings or saved files pass from one to the next. A slot ending in _data supplies
// the rows for the slot of the same name.
class LogTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() { Settings.reset(); }

    void lineFormatAndColour_data();
    void lineFormatAndColour();
    void numberingGoesOnAfterClear();
    void burstShowsByItselfInOrder();
    void sevenDigitNumbers();
    void savedFileIsPlainTextWithCrLf();
    void startUpLinesAreWinsockAndSixSocketLines();
    void engineStatusReachesLog();
    void longLinesAreCut_data();
    void longLinesAreCut();
    void oldestLinesLeaveTheViewButNotTheSavedLog();
    void archiveKeepsTheNewestLinesPastItsCap();
    void coloursOfLinesLoggedWhileDisabled();
    void linesInsideAReplyTakeItsColour();

private:
    // Lives from init to cleanup. The forms are locals of the tests, so they are gone before it is
    // reset.
    std::unique_ptr<TTestSettings> Settings;
};

// The colour travels as an int and is cast back to TColour in the test. The rows are judged with
// no reply open, since the line logged before each of them is just "first".
void LogTest::lineFormatAndColour_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("shown");

    // The line end that closes a reply is dropped; only breaks inside the text are made visible.
    QTest::newRow("530 reply") << "530 Login incorrect.\r\n"
                               << int(Maroon) << "530 Login incorrect.";
    QTest::newRow("USER command") << "USER anonymous" << int(Blue) << "USER anonymous";
    QTest::newRow("220 reply") << "220 Servidor listo\r\n" << int(Normal) << "220 Servidor listo";
    QTest::newRow("byte count") << "Received 12 Bytes" << int(Normal) << "Received 12 Bytes";
    QTest::newRow("WINSOCK") << "WINSOCK" << int(Blue) << "WINSOCK";
    QTest::newRow("socket line") << "Version= 2.2" << int(Normal) << "Version= 2.2";
    QTest::newRow("continuation") << " Welcome aboard\r\n" << int(Blue) << "Welcome aboard";
    // One character is enough to choose a colour: a lone "4" already counts as an error, while a
    // lone letter is not taken for a command.
    QTest::newRow("single 4") << "4" << int(Maroon) << "4";
    QTest::newRow("single letter") << "A" << int(Normal) << "A";
    // An empty text still uses up a number and a line. Its colour can be checked because the
    // number and time are coloured with it.
    QTest::newRow("empty") << "" << int(Normal) << "";
    // Control characters at the ends are trimmed along with the blanks. A bare "PWD" is expected
    // in blue elsewhere, so the colour here does not follow from the trimmed text alone.
    QTest::newRow("controls around") << "\t\x01 PWD \x02\r\n" << int(Normal) << "PWD";
    // If the inner CR LF were kept, the rest would look like a genuine line numbered 99. Escaped,
    // it stays in one block, which the block count in the test confirms.
    QTest::newRow("line break inside stays one line")
        << "150 ok\r\n<000099> 00:00:00   230 fake" << int(Normal)
        << "150 ok\\r\\n<000099> 00:00:00   230 fake";
    QTest::newRow("terminal escape shown, not obeyed")
        << "220 \x1b[31mrojo\x1b]0;title\x07 fin" << int(Normal)
        << "220 \\x1b[31mrojo\\x1b]0;title\\x07 fin";
    // A backslash is doubled so that typed text such as \x7f can be told from an escaped control.
    // The space after \x7f in the input is needed: "d" is a hex digit and would otherwise join the
    // escape in the C++ literal.
    QTest::newRow("tab, backslash, DEL")
        << "250 a\tb\\c\x7f d" << int(Normal) << "250 a\\tb\\\\c\\x7f d";
    // U+2028 would break the line on screen without starting a new block, so the block count alone
    // would not notice it.
    QTest::newRow("C1 control and line separator")
        << QString::fromUtf8("226 a\u0085b\u2028c") << int(Normal) << "226 a\\u0085b\\u2028c";
    // Left in place, U+202E would turn round what follows it, and the name would read as
    // "evilexe.txt".
    QTest::newRow("direction override shown, not obeyed")
        << QString::fromUtf8("RNFR evil\u202Etxt.exe") << int(Blue) << "RNFR evil\\u202etxt.exe";
    QTest::newRow("isolates and marks shown")
        << QString::fromUtf8("550 a\u2066b\u2067c\u2069d\u200Fe\u061C") << int(Maroon)
        << "550 a\\u2066b\\u2067c\\u2069d\\u200fe\\u061c";
    // Only the invisible direction controls are escaped; letters that run right to left by nature
    // pass unchanged.
    QTest::newRow("right-to-left letters kept")
        << QString::fromUtf8("250 \u05E9\u05DC\u05D5\u05DD.txt") << int(Normal)
        << QString::fromUtf8("250 \u05E9\u05DC\u05D5\u05DD.txt");
}

void LogTest::lineFormatAndColour() {
    QFETCH(QString, text);
    QFETCH(int, colour);
    QFETCH(QString, shown);

    TFormMain form;
    // An empty document already counts one block, so the first line would not raise the count.
    // With this line in place, each further one must add exactly one.
    form.AddLogLine(QStringLiteral("first"));
    form.FlushLog();
    const int blocks = form.RichEdit1->document()->blockCount();
    const int32_t number = form.LogLineCount + 1;

    form.AddLogLine(text);
    form.FlushLog();

    QCOMPARE(form.LogLineCount, number);
    QCOMPARE(form.RichEdit1->document()->blockCount(), blocks + 1);
    const QTextBlock line = LastLine(form);
    const QRegularExpressionMatch match = LinePattern.match(line.text());
    QVERIFY2(match.hasMatch(), qPrintable(line.text()));
    // The precision pads with zeros to at least six digits: 2 becomes "000002".
    QCOMPARE(match.captured(1), QString::asprintf("%.6d", number));
    // The pattern would accept 99:99:99; QTime rejects hours, minutes and seconds out of range.
    QVERIFY(QTime(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt())
                .isValid());
    QCOMPARE(match.captured(5), shown);
    QCOMPARE(ColourOf(line), Expected(TColour(colour), form.RichEdit1));
}

void LogTest::numberingGoesOnAfterClear() {
    TFormMain form;
    for (int i = 0; i < 3; ++i)
        form.AddLogLine(QStringLiteral("220 line"));
    // The three lines have not been flushed yet, so the clear must drop waiting lines as well as
    // shown ones.
    form.Borrar3->trigger();
    QVERIFY(form.RichEdit1->document()->isEmpty());
    QCOMPARE(LogText(form), QString());

    form.AddLogLine(QStringLiteral("after"));
    form.FlushLog();
    // One block means that the new line fills the empty document's own block, with no blank line
    // above it.
    QCOMPARE(form.RichEdit1->document()->blockCount(), 1);
    QVERIFY(LogText(form).startsWith(QStringLiteral("<000004> ")));
}

// Lines that come in a burst show together, without anything else happening in the window:
// in order, numbered as they came, and a clear meanwhile takes the waiting ones too.
void LogTest::burstShowsByItselfInOrder() {
    TFormMain form;
    form.show();
    for (int i = 1; i <= 3; ++i)
        form.AddLogLine(QStringLiteral("200 uno"));
    // The three lines dropped here keep their numbers 1 to 3, which is why line i below carries i
    // + 3.
    form.Borrar3->trigger();
    for (int i = 1; i <= 50; ++i)
        form.AddLogLine(QStringLiteral("200 linea %1").arg(i));
    QTextDocument* document = form.RichEdit1->document();
    // Runs the event loop until the count fits or time runs out. A call to FlushLog here would
    // defeat the test, which checks that the lines appear unasked.
    QTRY_COMPARE(document->blockCount(), 50);
    for (int i = 1; i <= 50; ++i) {
        const QString text = document->findBlockByNumber(i - 1).text();
        QVERIFY2(text.startsWith(QString::asprintf("<%.6d> ", i + 3)), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" 200 linea %1").arg(i)), qPrintable(text));
    }
    // The newest line is in view.
    QScrollBar* bar = form.RichEdit1->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void LogTest::sevenDigitNumbers() {
    TFormMain form;
    // The counter holds the last number given out, so the next line is 1000000 and the number
    // widens instead of wrapping or being cut.
    form.LogLineCount = 999999;
    form.AddLogLine(QStringLiteral("a"));
    form.AddLogLine(QStringLiteral("b"));
    const QStringList lines = LogText(form).split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("<1000000> ")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("<1000001> ")), qPrintable(lines[1]));
}

void LogTest::savedFileIsPlainTextWithCrLf() {
    TFormMain form;
    form.AddLogLine(QStringLiteral("530 No"));
    form.AddLogLine(QStringLiteral("USER x"));
    form.AddLogLine(QString());
    const QString folder = Settings->Path(QString());

    QString firstName, filter;
    // The answer has to be set up before the action is triggered, because the modal dialog holds
    // up the code that opened it. A QVERIFY that fails in here leaves only the lambda, not the
    // test.
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        // Read before selectFile below replaces the name that the window proposed.
        firstName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        filter = dialog->nameFilters().join(u';');
        dialog->setDirectory(folder);
        dialog->selectFile(QStringLiteral("registro")); // typed without an extension
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form.Guardar1->trigger();

    QCOMPARE(firstName, QStringLiteral("Vesk-FTP.txt"));
    QCOMPARE(filter, QStringLiteral("Archivos de texto (*.txt)"));
    // The typed name had no extension, and the file gets ".log" even though the filter lists
    // *.txt.
    QFile saved(Settings->Path(QStringLiteral("registro.log")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // LogText separates lines with a bare LF and has none after the last; the file has CR LF after
    // each, the last included. Three lines thus give three CR LF, the empty one among them.
    const QByteArray expected = LogText(form).toUtf8().replace("\n", "\r\n") + "\r\n";
    QCOMPARE(bytes, expected);
    QCOMPARE(bytes.count("\r\n"), 3);
    QVERIFY(!bytes.contains("\n\n") && !bytes.contains('<' + QByteArray("span")));

    // The dialog offers the file chosen last; cancelling writes nothing.
    QString secondName;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        secondName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->reject();
    });
    form.AddLogLine(QStringLiteral("more"));
    // This second action shares the remembered file name with Guardar1.
    form.Guardarregistro1->trigger();
    QCOMPARE(secondName, QStringLiteral("registro.log"));
    // The first readAll left the position at the end, so without the seek the comparison would
    // read nothing.
    QVERIFY(saved.seek(0));
    QCOMPARE(saved.readAll(), bytes);
}

void LogTest::startUpLinesAreWinsockAndSixSocketLines() {
    TFormMain form;
    form.FormCreate();
    const QStringList lines = LogText(form).split(u'\n');
    // Further lines may follow; only the first seven are fixed in order and number.
    QVERIFY(lines.size() >= 7);
    const QStringList prefixes = {
        "WINSOCK",  "Version= ",     "High Version= ",     "Description= ",
        "System= ", "Max Sockets= ", "Max Udp pack size= "};
    for (int i = 0; i < 7; ++i) {
        const QRegularExpressionMatch match = LinePattern.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(match.captured(1).toInt(), i + 1);
        QVERIFY2(match.captured(5).startsWith(prefixes[i]), qPrintable(lines[i]));
    }
}

void LogTest::engineStatusReachesLog() {
    TFormMain form;
    form.NMFTP1.OnStatus("257 \"/\" is the current directory\r\n");
    QCOMPARE(LinePattern.match(LastLine(form).text()).captured(5),
             QStringLiteral("257 \"/\" is the current directory"));
    // Bytes that are not UTF-8 are kept, escaped; the valid sequences around them are decoded.
    const struct {
        // Raw bytes as the server sent them, in no guaranteed encoding. An undecodable byte is
        // shown with upper-case hex digits (\xE9), an escaped control with lower-case ones (\x1b).
        std::string status;
        // UTF-8, decoded before the comparison. Only the bytes that fail to decode are escaped:
        // after a lone \xC3 the "(" stays as it is.
        const char* shown;
    } rows[] = {
        {"CWD /caf\xe9\r\n", "CWD /caf\\xE9"},
        {"226 caf\xe9 y caf\xc3\xa9\r\n", "226 caf\\xE9 y caf\xc3\xa9"},
        {"550 cut \xc3", "550 cut \\xC3"},
        {"550 \xc3( pair broken", "550 \\xC3( pair broken"},
        {"550 overlong \xc0\xaf", "550 overlong \\xC0\\xAF"},
        {"550 surrogate \xed\xa0\x80!", "550 surrogate \\xED\\xA0\\x80!"},
        {"550 \xf0\x9f\x98\x80 \xff", "550 \xf0\x9f\x98\x80 \\xFF"},
        {"550 a\\xE9 is text", "550 a\\\\xE9 is text"},
        {"RNTO evil\xe2\x80\xaetxt.exe\rX", "RNTO evil\\u202etxt.exe\\rX"},
    };
    for (const auto& row : rows) {
        form.NMFTP1.OnStatus(row.status);
        QCOMPARE(LinePattern.match(LastLine(form).text()).captured(5),
                 QString::fromUtf8(row.shown));
    }
}

void LogTest::longLinesAreCut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The limit is 2000 characters, measured after trimming and escaping. The number in the suffix
    // is the full escaped length, not the length shown.
    const QString x2000(2000, u'x');
    QTest::newRow("2000 characters stay whole") << x2000 << x2000;
    QTest::newRow("2001 characters are cut")
        << x2000 + u'y' << x2000 + QString::fromUtf8("… (2001 caracteres)");
    // The four characters of "250-" and 60000 letters make 60004, without the CR LF; 4 + 1996
    // fills the 2000 shown.
    QTest::newRow("a 60 KB reply")
        << QStringLiteral("250-") + QString(60000, u'z') + QStringLiteral("\r\n")
        << QStringLiteral("250-") + QString(1996, u'z') + QString::fromUtf8("… (60004 caracteres)");
    // The control becomes the four characters \x01, so the length is 1998 + 4 + 1 = 2003. A cut at
    // 2000 would fall inside the escape, so it moves back to 1998.
    QTest::newRow("an escape is never split")
        << QString(1998, u'x') + QStringLiteral("\x01y")
        << QString(1998, u'x') + QString::fromUtf8("… (2003 caracteres)");
    // Two escapes of four characters and one letter: 1999 + 8 + 1 = 2008. The first escape would
    // end at 2003, so none of it is shown.
    QTest::newRow("escapes count in the length")
        << QString(1999, u'x') + QStringLiteral("\x1b\x1bz")
        << QString(1999, u'x') + QString::fromUtf8("… (2008 caracteres)");
}

void LogTest::longLinesAreCut() {
    QFETCH(QString, text);
    QFETCH(QString, shown);

    TFormMain form;
    form.AddLogLine(text);
    QCOMPARE(LinePattern.match(LastLine(form).text()).captured(5), shown);
}

// The view keeps the newest lines; "Guardar registro" writes every line since the last clear,
// also those that left the view, in order, and "Borrar registro" forgets them all.
void LogTest::oldestLinesLeaveTheViewButNotTheSavedLog() {
    TFormMain form;
    // The view holds from 10,000 to 12,500 lines; past that it keeps the newest 10,000.
    constexpr int Shown = 10000;
    // 12,501 lines, one more than the view holds before it trims. The oldest 2,501 leave, and the
    // first one shown is 2502.
    constexpr int Total = Shown + 2501;
    for (int i = 1; i <= Total; ++i)
        form.AddLogLine(QStringLiteral("200 linea %1").arg(i));
    form.FlushLog();

    QTextDocument* document = form.RichEdit1->document();
    QCOMPARE(document->blockCount(), Shown);
    QVERIFY(document->firstBlock().text().startsWith(QStringLiteral("<002502> ")));
    QVERIFY(document->firstBlock().text().endsWith(QStringLiteral(" 200 linea 2502")));
    QCOMPARE(ColourOf(document->firstBlock()), Expected(Normal, form.RichEdit1));
    form.AddLogLine(QStringLiteral("otra"));
    QVERIFY(LastLine(form).text().startsWith(QStringLiteral("<012502> ")));
    // One line past a trim removes nothing: the view grows again up to 12,500 before the next one.
    QCOMPARE(document->blockCount(), Shown + 1);

    const auto save = [&] {
        AnswerModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            dialog->selectFile(Settings->Path(QStringLiteral("registro.txt")));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        form.Guardar1->trigger();
        QFile saved(Settings->Path(QStringLiteral("registro.txt")));
        // A file that cannot be opened gives an empty list, which the size checks after each save
        // turn into a failure before any index is used.
        return saved.open(QIODevice::ReadOnly) ? saved.readAll().split('\n') : QList<QByteArray>();
    };
    const QList<QByteArray> lines = save();
    QCOMPARE(lines.size(), Total + 2); // the last line's CR LF leaves an empty piece
    for (int i = 1; i <= Total; ++i) {
        const QByteArray& line = lines[i - 1];
        QVERIFY2(line.startsWith(QString::asprintf("<%.6d> ", i).toUtf8()) &&
                     line.endsWith(" 200 linea " + QByteArray::number(i) + '\r'),
                 line.constData());
    }
    QVERIFY(lines[Total].endsWith(" otra\r"));

    form.Borrar3->trigger();
    form.AddLogLine(QStringLiteral("nueva"));
    // Only "nueva" and the empty last piece remain, so the clear emptied the archive too, while
    // the number went on to 12503.
    const QList<QByteArray> afterClear = save();
    QCOMPARE(afterClear.size(), 2);
    QVERIFY(afterClear[0].startsWith("<012503> "));
}

// A session that runs for weeks: past its cap the archive lets its oldest lines go, a chunk at a
// time, and keeps the newest, whole and in order.
void LogTest::archiveKeepsTheNewestLinesPastItsCap() {
    // Each line takes 6 + 1 + 90 characters and CR LF, 99 bytes, so at most 10,591 of the 30,000
    // fit in this cap.
    constexpr qsizetype Cap = 1024 * 1024;
    TLogArchive archive(Cap);
    const QString padding(90, u'x');
    constexpr int Total = 30000; // about 3 MB
    for (int i = 1; i <= Total; ++i)
        archive.Add(QStringLiteral("%1 %2").arg(i, 6, 10, QChar(u'0')).arg(padding));
    QByteArray bytes;
    archive.AppendTo(bytes);
    QVERIFY(bytes.size() <= Cap);
    // Dropping a chunk must not throw away far more than needed: at least half the cap stays in
    // use.
    QVERIFY(bytes.size() > Cap / 2);
    QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // after the last line's CR LF
    QCOMPARE(lines.size(), archive.LineCount());
    QVERIFY(lines.size() < Total);
    // If 10,000 lines survive, the first must be number 20001. Counting up from there shows that
    // only the oldest went and that no gap was left.
    const int first = Total - static_cast<int>(lines.size()) + 1;
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(QString::asprintf("%.6d ", first + i).toUtf8()) &&
                     lines[i].endsWith('\r'),
                 lines[i].constData());
}

// The commands that run long take input from the whole window while they run; what the log
// writes meanwhile keeps its colour once they end.
void LogTest::coloursOfLinesLoggedWhileDisabled() {
    TFormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Taken before the window is disabled, because palette().color() answers for the widget's
    // current state.
    const QColor enabledText = form.RichEdit1->palette().color(QPalette::ButtonText);
    form.setEnabled(false);
    // Were both states to use the same colour, the comparisons below could not tell a right result
    // from a wrong one.
    QVERIFY(form.RichEdit1->palette().color(QPalette::ButtonText) != enabledText);

    const QList<QPair<QString, QColor>> lines = {
        {QStringLiteral("226 Transfer complete"), enabledText},
        {QStringLiteral("550 No such file"), QColor(128, 0, 0)},
        {QStringLiteral("RETR a.txt"), QColor(0, 0, 255)}};
    for (const auto& [text, colour] : lines)
        form.AddLogLine(text);
    form.setEnabled(true);

    QTextBlock block = LastLine(form);
    // The block and the index step back together, from the newest line to the oldest.
    for (qsizetype i = lines.size() - 1; i >= 0; --i, block = block.previous()) {
        QVERIFY2(block.text().endsWith(lines[i].first), qPrintable(block.text()));
        QCOMPARE(ColourOf(block), lines[i].second);
    }
}

// The lines between a reply's first and last line are the server's, whatever they look like:
// the features FEAT lists (" MDTM") are not commands. Written as the sessions write them, the
// window's own and a further one ("[2] ") in between.
void LogTest::linesInsideAReplyTakeItsColour() {
    struct TLine {
        const char* Mark; // "" for the window's session
        const char* Text;
        TColour Colour;
    };
    // An open reply is tracked per session mark. "211-" opens it and "211 " at the very start of a
    // line ends it; with a blank in front it is still content. An error reply lends its maroon to
    // its inner lines in the same way.
    const TLine transcript[] = {
        {"", "FEAT", Blue},
        {"", "211-Extensions supported:\r\n", Normal},
        {"", " MDTM\r\n", Normal},
        {"", " REST STREAM\r\n", Normal},
        {"[2] ", "PWD", Blue}, // another session's command, while the first one's reply is open
        {"", " UTF8\r\n", Normal},
        {"", " 211 not the end: a blank first\r\n", Normal},
        {"", "211 End\r\n", Normal},
        {"", "PWD", Blue},
        {"", " Welcome aboard\r\n", Blue}, // no reply open: as any line of that form
        {"", "550-Refused:\r\n", Maroon},
        {"", " Quota Exceeded\r\n", Maroon},
        {"", "550 End\r\n", Maroon},
        // A reply a hostile server never ends, then a new session's greeting: what follows is
        // coloured as itself again.
        {"[2] ", "211-Open\r\n", Normal},
        {"[2] ", " SIZE\r\n", Normal},
        {"[2] ", "220 Hello again\r\n", Normal},
        {"[2] ", "USER anonymous", Blue},
    };
    TFormMain form;
    for (const TLine& line : transcript) {
        if (*line.Mark)
            form.AddSessionLogLine(QString::fromLatin1(line.Mark), line.Text);
        else
            form.NMFTP1Status(line.Text);
    }
    QTextBlock block = LastLine(form);
    for (qsizetype i = std::size(transcript) - 1; i >= 0; --i, block = block.previous()) {
        // The log trims the blanks and line end, so the expected text is trimmed as well. Only the
        // end is compared, since number, time and mark come first.
        const QString text = QString::fromLatin1(transcript[i].Text).trimmed();
        QVERIFY2(block.text().endsWith(text), qPrintable(block.text()));
        QVERIFY2(ColourOf(block) == Expected(transcript[i].Colour, form.RichEdit1),
                 qPrintable(block.text()));
    }
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included here
// for the slots to be found and run.
QTEST_MAIN(LogTest)
#include "LogTest.moc"
