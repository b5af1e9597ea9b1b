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

// A folder of small files adds lines hundreds of times a second, and painting the log after
// each of them took as long as the transfers themselves. The lines go in at once; the log's
// view is painted at most once per interval, with whatever it holds by then.
constexpr int LogPaintIntervalMs = 40;

void DeferLogPaint(QPlainTextEdit* log) {
    // The whole control, its scroll bar included, whose range changes with every line.
    if (!log->updatesEnabled())
        return;
    log->setUpdatesEnabled(false);
    QTimer::singleShot(LogPaintIntervalMs, log, [log] { log->setUpdatesEnabled(true); });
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
    QTextCharFormat format;
    const QString reply = LogReplies.Continued(text, mark);
    format.setForeground(LineColour(reply.isEmpty() ? text : reply, RichEdit1->palette()));
    const QTime now = LocalTimeNow();
    const QString line = QString::asprintf("<%.6d> %.2d:%.2d:%.2d   ", LogLineCount, now.hour(),
                                           now.minute(), now.second()) +
                         mark + LogLineText(text);

    DeferLogPaint(RichEdit1);
    QTextCursor cursor(RichEdit1->document());
    cursor.movePosition(QTextCursor::End);
    if (!RichEdit1->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);

    // The newest line becomes the last visible one.
    QScrollBar* bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->maximum());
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
    WriteLogFile(fileName);
}

void TFormMain::WriteLogFile(const QString& fileName) const {
    QByteArray bytes;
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
    RichEdit1->clear();
}
