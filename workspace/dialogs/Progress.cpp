#include "workspace/dialogs/Progress.h"

#include "workspace/dialogs/ProgressFigures.h"
#include "workspace/window/NameText.h"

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
    // File names come from the server: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QProgressBar* Bar(QWidget* owner, const char* name, const QRect& place) {
    auto* bar = new QProgressBar(owner);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(place);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// A bar for `bytes` of `total` (negative: unknown, a moving bar), with the percentage its fill
// shows, never more.
void ShowBar(QProgressBar* bar, QLabel* percent, int64_t bytes, int64_t total, bool over) {
    int maximum = 0;
    int value = 0;
    if (total > 0) {
        const int shift = BarShift(total);
        maximum = static_cast<int>(total >> shift);
        value = BarPosition(bytes, total, shift);
    } else if (total == 0) {
        maximum = 1; // nothing to move: full once over
        value = over ? 1 : 0;
    }
    if (bar->maximum() != maximum)
        bar->setRange(0, maximum);
    bar->setValue(value);
    percent->setText(BarPercentText(value, maximum));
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
    ProgressBar1 = Bar(this, "ProgressBar1", QRect(8, 30, 264, 18));
    Label4 = FixedLabel(this, "Label4", QRect(276, 30, 46, 18), Qt::AlignRight);
    Label2 = FixedLabel(this, "Label2", QRect(8, 54, 264, 16));
    Label3 = FixedLabel(this, "Label3", QRect(8, 72, 264, 16));
    Button1 = new QPushButton(QStringLiteral("Cancelar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(247, 88, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TProgressForm::Button1Click);
    Label5 = FixedLabel(this, "Label5", QRect(8, 92, 230, 16));
    // The command's rows, shown once it has two files.
    ProgressBar2 = Bar(this, "ProgressBar2", QRect(8, 112, 264, 18));
    Label7 = FixedLabel(this, "Label7", QRect(276, 112, 46, 18), Qt::AlignRight);
    Label8 = FixedLabel(this, "Label8", QRect(8, 134, 150, 16));
    Label6 = FixedLabel(this, "Label6", QRect(158, 134, 164, 16), Qt::AlignRight);
    for (QWidget* row : {static_cast<QWidget*>(ProgressBar2), static_cast<QWidget*>(Label7),
                         static_cast<QWidget*>(Label8), static_cast<QWidget*>(Label6)})
        row->hide();
    Clock.start();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &TProgressForm::FocusWindowChanged);

    Repaint->setInterval(RepaintIntervalMs);
    connect(Repaint, &QTimer::timeout, this, [this] {
        Pending = true; // the rates and the time left change with the time alone
        ShowFigures();
    });
    Repaint->start();
}

TProgressForm::~TProgressForm() {
    // The window system may report the focus moving while the widget's own destruction hides
    // it, after this part of the object is gone.
    disconnect(qGuiApp, nullptr, this, nullptr);
}

void TProgressForm::ShowFile(const QString& name, int number, int count, int session) {
    Figures.FileStarted(session);
    Label1->setText(IsolatedName(name));
    Label1->setToolTip(QString());
    if (Figures.Files() < 2)
        Label5->setText(QStringLiteral("Archivo %1 de %2").arg(number).arg(count));
    Changed();
}

void TProgressForm::ShowFiles(const QStringList& names) {
    Figures.InFlight(static_cast<int>(names.size()));
    Changed();
    if (names.isEmpty())
        return; // the last one ended: it stays shown until the next starts
    QStringList shown;
    for (const QString& name : names)
        shown << IsolatedName(name);
    const QString all = shown.join(QStringLiteral(", "));
    Label1->setText(Label1->fontMetrics().elidedText(all, Qt::ElideRight, Label1->width()));
    Label1->setToolTip(shown.join(QLatin1Char('\n')));
}

// The bar and its texts change together at the next repaint, so none of them ever shows the
// last file beside the next one.
void TProgressForm::StartTransfer(int session, int64_t total) {
    Figures.TransferStarted(session, total, Clock.elapsed());
    Changed();
}

void TProgressForm::SetProgress(int session, int64_t bytes) {
    Figures.TransferBytes(session, bytes);
    Pending = true;
    // A fast server keeps the data socket full, and the engine may then report pieces for a
    // long while before the window processes its events and the timer fires: the figures are
    // then painted from here, no more often than the timer would.
    if (SinceShown.isValid() && SinceShown.elapsed() >= RepaintIntervalMs) {
        ShowFigures();
        repaint();
    }
}

void TProgressForm::StopTransfer(int session, int64_t bytes) {
    Figures.TransferStopped(session, bytes);
    Changed();
}

void TProgressForm::SetCommand(int files, int finished, int64_t done, int64_t total, int endedBy) {
    Figures.Command(files, finished, done, total, endedBy);
    Changed();
}

void TProgressForm::Changed() {
    Pending = true;
}

void TProgressForm::ShowFigures() {
    if (!Pending)
        return;
    Pending = false;
    SinceShown.start();
    Figures.Sample(Clock.elapsed());
    ShowFileFigures();
    ShowRate();
    ShowCommandFigures();
}

// The file moving, or with several sessions the files moving together; between two files the
// last one's figures stay.
void TProgressForm::ShowFileFigures() {
    const TCommandProgress::TRunning running = Figures.Running();
    if (running.Count == 0)
        return;
    ShowBar(ProgressBar1, Label4, running.Bytes, running.Total, false);
    if (running.Total < 0) {
        Label3->clear();
        return;
    }
    const int64_t bytes = std::min(running.Bytes, running.Total);
    // Several files together in the unit that suits them, as the command's amount.
    Label3->setText(running.Count > 1
                        ? AmountText(bytes, running.Total)
                        : ProgressFigures(bytes, std::max<int64_t>(running.Total, 1), 0).Amount);
}

// A command of one file shows that file's rate as it always has; one of several files the
// bytes every session moves, smoothed.
void TProgressForm::ShowRate() {
    if (Figures.Files() >= 2) {
        const TRateMeter& speed = Figures.Speed();
        Label2->setText(speed.Ready() ? RateText(speed.BytesPerSecond()) : QString());
        return;
    }
    const TCommandProgress::TRunning running = Figures.Running();
    if (running.Count == 0)
        return;
    const auto elapsed = static_cast<uint32_t>(Clock.elapsed() - running.StartedMs);
    Label2->setText(ProgressFigures(running.Bytes, 0, elapsed).Rate);
}

void TProgressForm::ShowCommandFigures() {
    if (Figures.Files() < 2)
        return;
    ShowCommandRows();
    Label5->setText(FileCountText(Figures.Finished(), Figures.Files(), Figures.InFlightCount()));
    ShowBar(ProgressBar2, Label7, Figures.Done(), Figures.Total(),
            Figures.Finished() >= Figures.Files());
    Label8->setText(AmountText(Figures.Done(), Figures.Total()));
    Label6->setText(Figures.TimeLeft());
}

// The command's rows go between the file's figures and "Cancelar", once it has two files.
void TProgressForm::ShowCommandRows() {
    if (!ProgressBar2->isHidden())
        return;
    setFixedSize(width(), 190);
    Button1->move(Button1->x(), 158);
    Label5->setGeometry(8, 94, 314, 16);
    Label5->setFixedSize(314, 16);
    for (QWidget* row : {static_cast<QWidget*>(ProgressBar2), static_cast<QWidget*>(Label7),
                         static_cast<QWidget*>(Label8), static_cast<QWidget*>(Label6)})
        row->show();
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
