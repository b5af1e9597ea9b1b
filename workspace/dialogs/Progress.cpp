#include "workspace/dialogs/Progress.h"

#include "workspace/dialogs/ProgressFigures.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

QLabel* FixedLabel(QWidget* owner, const char* name, const QRect& place,
                   Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(owner);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setFixedSize(place.size());
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

TProgressForm::TProgressForm(QWidget* parent, std::function<void()> cancel)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      Cancel(std::move(cancel)), Repaint(new QTimer(this)) {
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("ProgressForm"));
    setFixedSize(330, 118);

    Label1 = FixedLabel(this, "Label1", QRect(8, 8, 314, 16));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 30, 264, 18);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Label4 = FixedLabel(this, "Label4", QRect(276, 30, 46, 18), Qt::AlignRight);
    Label2 = FixedLabel(this, "Label2", QRect(8, 54, 264, 16));
    Label3 = FixedLabel(this, "Label3", QRect(8, 72, 264, 16));
    Button1 = new QPushButton(QStringLiteral("Cancelar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(247, 88, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TProgressForm::Button1Click);
    Label5 = FixedLabel(this, "Label5", QRect(8, 92, 230, 16));
    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setGeometry(8, 92, 264, 18);
    ProgressBar2->setRange(0, 100);
    ProgressBar2->setValue(0);
    ProgressBar2->setTextVisible(false);
    ProgressBar2->hide();
    Label6 = FixedLabel(this, "Label6", QRect(8, 114, 264, 16));
    Label6->hide();
    CommandClock.start();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &TProgressForm::FocusWindowChanged);

    Repaint->setInterval(RepaintIntervalMs);
    connect(Repaint, &QTimer::timeout, this, &TProgressForm::ShowFigures);
    Repaint->start();
}

TProgressForm::~TProgressForm() {
    // The window system may report the focus moving while the widget's own destruction hides
    // it, after this part of the object is gone.
    disconnect(qGuiApp, nullptr, this, nullptr);
}

void TProgressForm::ShowFile(const QString& name, int number, int count) {
    Label1->setText(name);
    Label1->setToolTip(QString());
    Label5->setText(QStringLiteral("Archivo %1 de %2").arg(number).arg(count));
}

void TProgressForm::ShowFiles(const QStringList& names) {
    if (names.isEmpty())
        return; // the last one ended: it stays shown until the next starts
    const QString all = names.join(QStringLiteral(", "));
    Label1->setText(Label1->fontMetrics().elidedText(all, Qt::ElideRight, Label1->width()));
    Label1->setToolTip(names.join(QLatin1Char('\n')));
}

void TProgressForm::StartTransfer(int64_t total) {
    ShowFigures(); // the end of the previous transfer, if not shown yet
    RangeTotal = total;
    Shift = BarShift(total);
    // An unknown size shows a moving bar (a range of 0 to 0): the transfer runs, how far is
    // not known.
    ProgressBar1->setRange(0, total > 0 ? static_cast<int>(total >> Shift) : 0);
    ProgressBar1->setValue(0);
}

void TProgressForm::SetProgress(int64_t bytes, int64_t total, uint32_t elapsedMs) {
    Bytes = bytes;
    FileBytes = bytes;
    Total = total;
    ElapsedMs = elapsedMs;
    Pending = true;
    // A fast server keeps the data socket full, and the engine may then report pieces for a
    // long while before the window processes its events and the timer fires: the figures are
    // then painted from here, no more often than the timer would.
    if (SinceShown.isValid() && SinceShown.elapsed() >= RepaintIntervalMs) {
        ShowFigures();
        repaint();
    }
}

void TProgressForm::SetCommand(int files, int64_t done, int64_t total) {
    // The running file, if any, has ended: its bytes are in `done` from now on.
    MovedEnded += FileBytes;
    FileBytes = 0;
    CommandFiles = files;
    CommandDone = done;
    CommandTotal = total;
    Pending = true;
}

void TProgressForm::ShowFigures() {
    if (!Pending)
        return;
    Pending = false;
    SinceShown.start();
    ShowFileFigures();
    ShowCommandFigures();
}

void TProgressForm::ShowFileFigures() {
    const TProgressFigures figures = ProgressFigures(Bytes, Total, ElapsedMs);
    Label2->setText(figures.Rate);
    if (!figures.HasTotal)
        return;
    Label4->setText(figures.Percent);
    ProgressBar1->setValue(BarPosition(Bytes, RangeTotal, Shift));
    Label3->setText(figures.Amount);
}

void TProgressForm::ShowCommandFigures() {
    if (CommandFiles < 2)
        return;
    ShowCommandRows();
    if (CommandTotal != CommandRange) {
        // A folder walk makes the total grow; a file of unknown size makes the bar a moving one.
        CommandRange = CommandTotal;
        CommandShift = BarShift(std::max<int64_t>(CommandTotal, 0));
        ProgressBar2->setRange(
            0, CommandTotal < 0 ? 0 : std::max(1, static_cast<int>(CommandTotal >> CommandShift)));
    }
    const int64_t done = CommandDone + FileBytes;
    if (CommandTotal > 0)
        ProgressBar2->setValue(BarPosition(done, CommandTotal, CommandShift));
    Label6->setText(CommandTotal < 0 ? QString()
                                     : TimeLeftText(CommandTotal - done, MovedEnded + FileBytes,
                                                    CommandClock.elapsed()));
}

// The command's rows go between the file's figures and "Cancelar", once it has two files.
void TProgressForm::ShowCommandRows() {
    if (!ProgressBar2->isHidden())
        return;
    constexpr int Rows = 44;
    setFixedSize(width(), height() + Rows);
    Button1->move(Button1->x(), Button1->y() + Rows);
    Label5->move(Label5->x(), Label5->y() + Rows);
    ProgressBar2->show();
    Label6->show();
}

void TProgressForm::Button1Click() {
    if (Cancel)
        Cancel();
}

void TProgressForm::FocusWindowChanged(QWindow* window) {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window || !owner || window != owner->windowHandle() || !isVisible())
        return;
    activateWindow();
    Button1->setFocus();
}

void TProgressForm::reject() {
    Button1Click();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    // The dialog ends with its command; closing it by other means would only hide the progress.
    event->ignore();
}
