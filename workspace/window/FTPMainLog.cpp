// The protocol log: numbered, time-stamped, coloured lines; save and clear.

#include "workspace/window/FTPMain.h"

#include "platform/SystemErrors.h"
#include "workspace/dialogs/FileDialogLook.h"
#include "workspace/window/LogLine.h"
#include "workspace/window/LogReplies.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>
#include <QTimer>

#include <cerrno>
#include <ctime>

#include <stdexcept>

namespace {

// Error replies (4xx, 5xx) stand out in maroon and the commands the engine sends in blue,
// judged on the text as it came, before trimming. The colour goes into the line for good, so
// it is the enabled one even while the window takes no input (a transfer, a delete).
QColor LineColour(const QString& text, const QPalette& palette) {
    if (!text.isEmpty() && (text[0] == u'4' || text[0] == u'5'))
        return QColor(128, 0, 0);
    if (text.size() >= 2 && text[1] >= u'A' && text[1] <= u'Z')
        return QColor(0, 0, 255);
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

// Server text is usually UTF-8; a byte that is not is kept, and written as "\xE9".
QString DecodeStatus(const std::string& status) {
    return DecodeLogBytes(status);
}

// A folder of small files adds lines hundreds of times a second. Each line put in on its own
// makes the view lay out its last lines again for the scroll bar, which took as long as the
// transfers themselves; so the lines wait and go in together, at most this long after the
// first of them, and the view is painted at most once per interval.
constexpr int LogFlushIntervalMs = 40;
// Past this many waiting lines they go in at once, whether or not the window's events run.
constexpr std::size_t LogPendingMax = 5000;

void DeferLogPaint(QPlainTextEdit* log) {
    // The whole control, its scroll bar included, whose range changes with every line.
    if (!log->updatesEnabled())
        return;
    log->setUpdatesEnabled(false);
    QTimer::singleShot(LogFlushIntervalMs, log, [log] { log->setUpdatesEnabled(true); });
}

} // namespace

void TFormMain::AddLogLine(const QString& text) {
    AppendLogLine(text, QString());
}

void TFormMain::AddSessionLogLine(const QString& mark, const std::string& status) {
    if (Destroying || !RichEdit1)
        return;
    AppendLogLine(DecodeStatus(status), mark);
}

// The colour goes by the line's own text, not by its mark; a line inside a reply of several
// lines takes the reply's colour.
void TFormMain::AppendLogLine(const QString& text, const QString& mark) {
    ++LogLineCount;
    const QString reply = LogReplies.Continued(text, mark);
    const QTime now = LocalTimeNow();
    const QString line = QString::asprintf("<%.6d> %.2d:%.2d:%.2d   ", LogLineCount, now.hour(),
                                           now.minute(), now.second()) +
                         mark + LogLineText(text);

    QueueLogLine(line, LineColour(reply.isEmpty() ? text : reply, RichEdit1->palette()));
}

void TFormMain::CreateLogFlush() {
    LogFlush = new QTimer(this);
    LogFlush->setSingleShot(true);
    LogFlush->setInterval(LogFlushIntervalMs);
    connect(LogFlush, &QTimer::timeout, this, &TFormMain::FlushLog);
}

void TFormMain::QueueLogLine(QString line, const QColor& colour) {
    PendingLog.push_back({std::move(line), colour});
    if (PendingLog.size() >= LogPendingMax) {
        FlushLog();
        return;
    }
    if (!LogFlush->isActive())
        LogFlush->start();
}

void TFormMain::FlushLog() {
    LogFlush->stop();
    if (PendingLog.empty() || !RichEdit1)
        return;
    DeferLogPaint(RichEdit1);
    QTextDocument* document = RichEdit1->document();
    QTextCursor cursor(document);
    // Inside one edit the cursor's moves lay nothing out, and the view hears of all the new
    // lines at once.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    bool first = document->isEmpty();
    QTextCharFormat format;
    for (const TPendingLogLine& pending : PendingLog) {
        if (!first)
            cursor.insertBlock();
        first = false;
        format.setForeground(pending.Colour);
        cursor.insertText(pending.Text, format);
    }
    cursor.endEditBlock();
    PendingLog.clear();
    TrimLogView();

    // The newest line becomes the last visible one.
    QScrollBar* bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Past LogShownLines + LogTrimLines the oldest lines go to the archive and leave the view, all
// in one removal; the numbering goes on.
void TFormMain::TrimLogView() {
    QTextDocument* document = RichEdit1->document();
    const int leaving = document->blockCount() - LogShownLines;
    if (leaving <= LogTrimLines)
        return;
    QTextBlock kept = document->begin();
    for (int i = 0; i < leaving; ++i, kept = kept.next())
        LogArchive.Add(kept.text());
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

QTime TFormMain::LocalTimeNow() {
    // Converting to local time consults the time zone file each time; within one second of
    // the clock the answer is the same, and a busy session logs many lines a second.
    const std::time_t second = std::time(nullptr);
    if (second != ClockSecond) {
        ClockSecond = second;
        ClockTime = QDateTime::fromSecsSinceEpoch(second).time();
    }
    return ClockTime;
}

void TFormMain::NMFTP1Status(const std::string& status) {
    if (Destroying || !RichEdit1)
        return;
    AddLogLine(DecodeStatus(status));
}

void TFormMain::CreateSaveDialog() {
    // Made at the first save and kept, so it offers the file chosen last; made earlier it would
    // watch the current folder for the whole run.
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    GiveFileDialogOurLook(*SaveDialog1);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setNameFilter(QStringLiteral("Archivos de texto (*.txt)"));
    // In the words of the program's other texts; Qt's translation says "fichero".
    SaveDialog1->setLabelText(QFileDialog::FileName, QStringLiteral("Nombre de archivo:"));
    SaveDialog1->setLabelText(QFileDialog::FileType, QStringLiteral("Tipo de archivo:"));
    SaveDialog1->setDefaultSuffix(QStringLiteral("log"));
    SaveDialog1->selectFile(QStringLiteral("Vesk-FTP.txt"));
}

void TFormMain::Guardar1Click() {
    if (!SaveDialog1)
        CreateSaveDialog();
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QString fileName = SaveDialog1->selectedFiles().value(0);
    if (fileName.isEmpty())
        return;
    SaveDialog1->selectFile(fileName);
    FlushLog();
    WriteLogFile(fileName);
}

void TFormMain::WriteLogFile(const QString& fileName) const {
    QByteArray bytes;
    LogArchive.AppendTo(bytes);
    for (QTextBlock block = RichEdit1->document()->begin(); block.isValid(); block = block.next()) {
        if (RichEdit1->document()->isEmpty())
            break;
        bytes += block.text().toUtf8();
        bytes += "\r\n";
    }
    QFile file(fileName);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    int error = errno;
    if (opened) {
        errno = 0;
        if (file.write(bytes) == bytes.size() && file.flush())
            return;
        error = errno;
    }
    throw std::runtime_error(FileErrorText(opened ? TFileOperation::Write : TFileOperation::Create,
                                           QFile::encodeName(fileName).toStdString(),
                                           error != 0 ? error : EIO));
}

void TFormMain::Borrar3Click() {
    // The waiting lines came before the command, so they go with the rest.
    PendingLog.clear();
    LogFlush->stop();
    LogArchive.Clear();
    RichEdit1->clear();
}
