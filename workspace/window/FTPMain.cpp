#include "workspace/window/FTPMain.h"

#include "app/About.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"

#include <QDate>
#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

// Built-in placement (outer size) and the smallest window.
static const QRect BuiltInPlacement(256, 256, 631, 413);
static constexpr int MinimumWidth = 400;
static constexpr int MinimumHeight = 300;

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("VESK FTP"));
    setWindowIcon(ProgramIcon());

    const QDate today = QDate::currentDate();
    StartYear = today.year() % 100;
    StartMonth = today.month();
    LogLineCount = 0;
    LocalSortMode = 0;

    LoadImageLists();
    CreatePopupMenus();
    CreateMenus();
    CreateToolBar1();
    CreatePanes();
    CreateStatusBar();
    WireHandlers();
    WireEngine();

    setMinimumSize(MinimumWidth, MinimumHeight);
    ApplyOuterGeometry(BuiltInPlacement);
}

TFormMain::~TFormMain() {
    Destroying = true;
    try {
        FormDestroy();
    } catch (const std::exception& error) {
        // The program still ends; the user learns that the placement was not saved.
        ShowErrorReport(QString::fromStdString(error.what()));
    }
    // The image lists go before the child widgets, and a list view still lays out its items
    // when the window closes during its own destruction.
    for (TListView* list : {ListView1, ListView2}) {
        list->SetSmallImages(nullptr);
        list->SetLargeImages(nullptr);
    }
}

QToolButton* TFormMain::ButtonOf(QAction* action) const {
    for (QToolBar* bar : {ToolBar1, ToolBar2, ToolBar3})
        if (bar)
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                return button;
    return nullptr;
}

void TFormMain::ApplyOuterGeometry(const QRect& outer) {
    // Stored and built-in sizes are outer sizes; the frame is known only once the window
    // manager has framed the window.
    const QRect frame = frameGeometry();
    const int frameWidth = frame.width() - width();
    const int frameHeight = frame.height() - height();
    move(outer.topLeft());
    resize(outer.width() - frameWidth, outer.height() - frameHeight);
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TFormMain::FormResize() {
    const int outerWidth = frameGeometry().width();
    SetLeftPaneWidth(outerWidth / 2);
    StatusPanels[0]->setFixedWidth(std::max(0, outerWidth - 160));
    Image1->move(outerWidth - 58, Image1->y());
    Image2->move(outerWidth - 40, Image2->y());
    // A log that gave way to a small window takes its height back once there is room.
    const int room = Splitter1->height() - Splitter1->handleWidth() - Splitter2->minimumHeight();
    if (Splitter1->isVisible() && Splitter1->sizes().value(1) < AcceptedLogHeight &&
        Splitter1CanResize(AcceptedLogHeight) && AcceptedLogHeight <= room)
        SetLogHeight(AcceptedLogHeight);
}

void TFormMain::SetLeftPaneWidth(int width) {
    const int rest = std::max(1, Splitter2->width() - Splitter2->handleWidth() - width);
    Splitter2->setSizes({width, rest});
    AcceptedLeftWidth = width;
}

void TFormMain::SetLogHeight(int height) {
    const int rest = std::max(1, Splitter1->height() - Splitter1->handleWidth() - height);
    Splitter1->setSizes({rest, height});
    AcceptedLogHeight = height;
}

bool TFormMain::Splitter1CanResize(int newLogHeight) const {
    return newLogHeight > 3 && newLogHeight < frameGeometry().height() - 240;
}

bool TFormMain::Splitter2CanResize(int newLeftWidth) const {
    return newLeftWidth > 30 && newLeftWidth < frameGeometry().width() - 30;
}

void TFormMain::Splitter1Moved() {
    const int logHeight = Splitter1->sizes().value(1);
    if (Splitter1CanResize(logHeight))
        AcceptedLogHeight = logHeight;
    else
        SetLogHeight(AcceptedLogHeight);
}

void TFormMain::Splitter2Moved() {
    const int leftWidth = Splitter2->sizes().value(0);
    if (Splitter2CanResize(leftWidth))
        AcceptedLeftWidth = leftWidth;
    else
        SetLeftPaneWidth(AcceptedLeftWidth);
}

void TFormMain::Salir1Click() {
    close();
}

void TFormMain::Acercade1Click() {
    TAboutForm about(this);
    about.exec();
}
