/*
 * Builds a frameless start-up window: a coloured panel with icon, title and version above a status
 * bar. The panel and the bar are placed by a layout, while the panel's own contents have fixed
 * positions. ShowNow() gets it on screen without waiting for the event loop, and KeepAbove() ties
 * it to a window shown later.
 */
#include "app/Splash.h"

#include "workspace/panes/ImageList.h"

#include "VeskVersion.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(308, 156);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    // Without this the panel would not paint the Window colour set below.
    panel->setAutoFillBackground(true);
    QPalette captionPalette = panel->palette();
    const QColor caption = captionPalette.color(QPalette::Active, QPalette::Highlight);
    const QColor captionText = captionPalette.color(QPalette::Active, QPalette::HighlightedText);
    captionPalette.setColor(QPalette::Window, caption);
    captionPalette.setColor(QPalette::WindowText, captionText);
    panel->setPalette(captionPalette);

    auto* image = new QLabel(panel);
    image->setPixmap(RenderArtwork(QStringLiteral("vesk-ftp"), QSize(32, 32)));
    image->setGeometry(10, 10, 32, 32);

    auto* title = new QLabel(QStringLiteral("VESK FTP"), panel);
    title->setObjectName(QStringLiteral("Label1"));
    QFont titleFont(QStringLiteral("Times New Roman"));
    titleFont.setStyleHint(QFont::Serif);
    titleFont.setPixelSize(48);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    // Positions are relative to the panel, which the layout makes as wide as the form: 4 + 300
    // leaves 4 of the 308 pixels on the right.
    title->setGeometry(4, 30, 300, 60);

    auto* version =
        new QLabel(QString::fromUtf8("Versión: ") + QString::fromLatin1(VeskVersion), panel);
    version->setObjectName(QStringLiteral("Label2"));
    version->setAlignment(Qt::AlignCenter);
    version->setGeometry(4, 96, 300, 18);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->addWidget(new QLabel(QStringLiteral("Cargando..."), StatusBar1), 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch gives the panel all the height that the status bar does not need.
    layout->addWidget(panel, 1);
    layout->addWidget(StatusBar1);

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TSplashForm::ShowNow() {
    show();
    raise();
    // repaint() draws at once, where update() would wait for an event loop that is not running
    // yet; processEvents() then handles the window system events already pending.
    repaint();
    QApplication::processEvents();
}

void TSplashForm::KeepAbove(QWidget* window) {
    // Both winId() calls force the native windows into being; before that windowHandle() may be
    // null, and there would be nothing to link.
    winId();
    window->winId();
    windowHandle()->setTransientParent(window->windowHandle());
    raise();
}
