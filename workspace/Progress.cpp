#include "workspace/Progress.h"

#include "workspace/ProgressFigures.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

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

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Repaint->setInterval(RepaintIntervalMs);
    connect(Repaint, &QTimer::timeout, this, &TProgressForm::ShowFigures);
    Repaint->start();
}

void TProgressForm::ShowFile(const QString& name, int number, int count) {
    Label1->setText(name);
    Label5->setText(QStringLiteral("Archivo %1 de %2").arg(number).arg(count));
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

void TProgressForm::ShowFigures() {
    if (!Pending)
        return;
    Pending = false;
    SinceShown.start();
    const TProgressFigures figures = ProgressFigures(Bytes, Total, ElapsedMs);
    Label2->setText(figures.Rate);
    if (!figures.HasTotal)
        return;
    Label4->setText(figures.Percent);
    ProgressBar1->setValue(BarPosition(Bytes, RangeTotal, Shift));
    Label3->setText(figures.Amount);
}

void TProgressForm::Button1Click() {
    if (Cancel)
        Cancel();
}

void TProgressForm::reject() {
    Button1Click();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    // The dialog ends with its command; closing it by other means would only hide the progress.
    event->ignore();
}
