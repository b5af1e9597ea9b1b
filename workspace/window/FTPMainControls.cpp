// The window's areas: the two panes, the splitters, the protocol log and the status bar.

#include "workspace/window/FTPMain.h"

#include "workspace/panes/ListView.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

// Builds the widgets of the main window: an upper splitter part with the local and remote panes
// side by side, the protocol log below it, and the status bar. CreatePanes drives the work: it
// makes both splitters, has each pane built inside the inner one, adds the log and then sets
// heights and stretch. The helpers give both panes the same title, tool bar and path box, and the
// pane methods keep the results in window fields that other methods enable, fill or clear. The
// image lists and popup menus must be ready beforehand, since they are read while the panes and
// the log are built.
QAction* ToolAction(QToolBar* bar, const char* name, const QString& hint, const QIcon& icon,
                    bool enabled) {
    auto* action = new QAction(icon, hint, bar);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setEnabled(enabled);
    bar->addAction(action);
    // The bar creates the button inside addAction, so it can only be named after that call. Action
    // and button share one object name.
    bar->widgetForAction(action)->setObjectName(action->objectName());
    return action;
}

QToolBar* PaneToolBar(QWidget* owner, const char* name, const TImageList& images) {
    auto* bar = new QToolBar(owner);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(images.ImageSize());
    bar->setMovable(false);
    bar->setFloatable(false);
    // A right click on the bar ends here instead of passing on to a parent widget.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Qt reads a minimum of 0 as "not set" and falls back to the size hint; 1 is the smallest
    // value that lets the splitter make the pane narrower than its buttons.
    bar->setMinimumWidth(1);
    return bar;
}

QLabel* PaneTitle(QWidget* owner, const char* name, const QString& text) {
    auto* title = new QLabel(text, owner);
    title->setObjectName(QString::fromLatin1(name));
    title->setFixedHeight(17);
    title->setFrameStyle(QFrame::Panel | QFrame::Raised);
    title->setAlignment(Qt::AlignCenter);
    title->setMinimumWidth(1);
    return title;
}

QComboBox* PathHistory(QWidget* owner, const char* name) {
    auto* combo = new QComboBox(owner);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    combo->setMinimumWidth(1);
    // Keeps the width hint from following the longest path in the list.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

QWidget* PaneFrame(QWidget* owner, const char* name) {
    auto* pane = new QWidget(owner);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setMinimumSize(1, 1);
    // Callers cast the pane's layout back to QVBoxLayout, so a change of layout type here must be
    // made there too.
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return pane;
}

// Puts the popup's entries on the owner as well, so that their shortcuts work without the menu
// being open. It copies the list as it stands now: entries added to the popup later get no key
// here. The actions keep their owner.
void AddPopupKeys(QWidget* owner, QMenu* popup) {
    for (QAction* action : popup->actions())
        if (!action->isSeparator())
            owner->addAction(action);
}

// A drop-down tool button: a click steps the style, the arrow opens the style menu.
void MakeDropDown(QToolBar* bar, QAction* action, QMenu* menu) {
    action->setMenu(menu);
    // The cast gives null when the bar shows the action with something other than a tool button;
    // the menu is then set without the split arrow.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
}

// The file lists' least height: the column titles and two rows.
constexpr int ListMinimumHeight = 56;

// The caption is read as Latin-1, so an accented one written in UTF-8 would come out garbled;
// "Tamaño" goes through fromUtf8 for that reason.
const QList<TListView::TColumn> Columns(const char* dateCaption) {
    return {{QStringLiteral("Nombre"), 160, Qt::AlignLeft},
            {QString::fromUtf8("Tamaño"), 80, Qt::AlignRight},
            {QString::fromLatin1(dateCaption), 100, Qt::AlignLeft}};
}

} // namespace

QWidget* TFormMain::CreateLocalPane() {
    Panel1 = PaneFrame(Splitter2, "Panel1");
    Panel3 = PaneTitle(Panel1, "Panel3", QStringLiteral("Sistema local"));

    ToolBar2 = PaneToolBar(Panel1, "ToolBar2", ImageList2);
    CBDrives = new QComboBox(ToolBar2);
    CBDrives->setObjectName(QStringLiteral("CBDrives"));
    CBDrives->setEditable(false);
    CBDrives->setFixedWidth(62);
    CBDrives->setIconSize(QSize(16, 16));
    ToolBar2->addWidget(CBDrives);
    ToolBar2->addSeparator();
    const TImageList& img = ImageList2;
    SubirL = ToolAction(ToolBar2, "SubirL", QStringLiteral("Subir nivel"), img.Icon(0), true);
    NuevaCarpetaL =
        ToolAction(ToolBar2, "NuevaCarpetaL", QStringLiteral("Nueva carpeta"), img.Icon(1), true);
    EliminarL = ToolAction(ToolBar2, "EliminarL", QStringLiteral("Borrar"), img.Icon(2), false);
    ToolBar2->addSeparator();
    ActualizarL =
        ToolAction(ToolBar2, "ActualizarL", QStringLiteral("Actualizar"), img.Icon(3), true);
    VistaL = ToolAction(ToolBar2, "VistaL", QStringLiteral("Vistas"), img.Icon(6), true);
    MakeDropDown(ToolBar2, VistaL, VistaLMenu);
    ToolBar2->addSeparator();
    // Starts disabled, as sending needs a session; ShowConnected enables it only if local rows are
    // selected.
    Upload = ToolAction(ToolBar2, "Upload", QStringLiteral("Enviar archivos"), img.Icon(5), false);

    ComboBox1 = PathHistory(Panel1, "ComboBox1");
    // A path may be typed in; the list keeps the folders shown, not what was typed.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Making the box editable gave it a completer that would fill in typed paths from the list. It
    // is removed after setEditable, which is what creates it.
    ComboBox1->setCompleter(nullptr);
    ListView1 = new TListView(QStringLiteral("ListView1"), Columns("Modificado"), Panel1);
    ListView1->SetPopupMenu(ViewLMenu);
    AddPopupKeys(ListView1, ViewLMenu);

    auto* layout = static_cast<QVBoxLayout*>(Panel1->layout());
    layout->addWidget(Panel3);
    layout->addWidget(ToolBar2);
    layout->addWidget(ComboBox1, 0, Qt::AlignTop);
    // Only the list has a stretch, so it takes all the spare height.
    layout->addWidget(ListView1, 1);
    return Panel1;
}

// Every command here starts disabled because there is no session yet. The icon numbers index the
// same ImageList2 as the local pane, so reordering that list changes both bars.
QWidget* TFormMain::CreateRemotePane() {
    Panel2 = PaneFrame(Splitter2, "Panel2");
    Panel4 = PaneTitle(Panel2, "Panel4", QStringLiteral("Sistema remoto"));

    ToolBar3 = PaneToolBar(Panel2, "ToolBar3", ImageList2);
    const TImageList& img = ImageList2;
    Download =
        ToolAction(ToolBar3, "Download", QStringLiteral("Recibir archivos"), img.Icon(4), false);
    ToolBar3->addSeparator();
    SubirR = ToolAction(ToolBar3, "SubirR", QStringLiteral("Subir nivel"), img.Icon(0), false);
    IraR = ToolAction(ToolBar3, "IraR", QStringLiteral("Ir a ..."), img.Icon(7), false);
    NuevaCarpetaR =
        ToolAction(ToolBar3, "NuevaCarpetaR", QStringLiteral("Nueva carpeta"), img.Icon(1), false);
    EliminarR = ToolAction(ToolBar3, "EliminarR", QStringLiteral("Borrar"), img.Icon(2), false);
    ToolBar3->addSeparator();
    ActualizarR =
        ToolAction(ToolBar3, "ActualizarR", QStringLiteral("Actualizar"), img.Icon(3), false);
    VistaR = ToolAction(ToolBar3, "VistaR", QStringLiteral("Vistas"), img.Icon(6), false);
    MakeDropDown(ToolBar3, VistaR, VistaRMenu);

    ComboBox2 = PathHistory(Panel2, "ComboBox2");
    ListView2 = new TListView(QStringLiteral("ListView2"), Columns("Modoficado"), Panel2);
    ListView2->SetPopupMenu(ViewRMenu);
    ListView2->SetSmallImages(&ImageList3);
    ListView2->SetLargeImages(&ImageList5);
    AddPopupKeys(ListView2, ViewRMenu);

    auto* layout = static_cast<QVBoxLayout*>(Panel2->layout());
    layout->addWidget(Panel4);
    layout->addWidget(ToolBar3);
    layout->addWidget(ComboBox2, 0, Qt::AlignTop);
    layout->addWidget(ListView2, 1);
    return Panel2;
}

void TFormMain::CreatePanes() {
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    // A drag stops at a part's minimum size instead of hiding the part.
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);

    Splitter2 = new QSplitter(Qt::Horizontal, Splitter1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setHandleWidth(3);
    Splitter2->setChildrenCollapsible(false);
    Splitter2->setMinimumSize(1, 1);
    Splitter2->addWidget(CreateLocalPane());
    Splitter2->addWidget(CreateRemotePane());
    // A small window or a tall log never squeezes a file list below a few rows: the log
    // gives way first.
    for (TListView* list : {ListView1, ListView2})
        list->setMinimumHeight(ListMinimumHeight);
    // Must follow the list minimum above, which the layout's sum includes: 17 for the title and 56
    // for the list make 73 before the tool bar and path box are added. Without this the pane's
    // explicit minimum of 1 would hide that sum from the splitter.
    for (QWidget* pane : {Panel1, Panel2})
        pane->setMinimumHeight(pane->layout()->minimumSize().height());
    // The splitter has an explicit minimum of 1 as well, so the taller pane's need is passed up by
    // hand.
    Splitter2->setMinimumHeight(std::max(Panel1->minimumHeight(), Panel2->minimumHeight()));
    // The left pane's width is set on every resize; the right pane takes the rest.
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);

    CreateLog();
    // The order fixes the indexes used below: 0 is the panes, 1 the log.
    Splitter1->addWidget(Splitter2);
    Splitter1->addWidget(RichEdit1);
    // The log keeps its height when the window is resized.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Needs the log's final font, so it comes after CreateLog.
    AcceptedLogHeight = LogHeightOfLines(LogFirstLines);
    // The 300 is not a fixed height: setSizes leaves the splitter's own size alone and Qt shares
    // out the difference.
    Splitter1->setSizes({300, AcceptedLogHeight});
    // Handle 1 lies between the two parts; Qt keeps handle 0, before the first part, hidden.
    Splitter1->handle(1)->setCursor(Qt::SplitVCursor);
    Splitter2->handle(1)->setCursor(Qt::SplitHCursor);
}

// The height that shows `lines` whole lines of the log, its frame and margins included.
int TFormMain::LogHeightOfLines(int lines) const {
    const QFontMetrics metrics(RichEdit1->font());
    const int margin = qCeil(RichEdit1->document()->documentMargin());
    // With a line spacing of 14, a margin of 4 and a frame of 1, five lines give 70 + 8 + 2 + 1 =
    // 81 pixels.
    return lines * metrics.lineSpacing() + 2 * margin + 2 * RichEdit1->frameWidth() + 1;
}

void TFormMain::CreateLog() {
    RichEdit1 = new QPlainTextEdit(Splitter1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    // With undo on, the document would record each insertion and keep the text TrimLogView
    // removes, so memory would grow with the session.
    RichEdit1->setUndoRedoEnabled(false);
    RichEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the text width and wrap the lines anew.
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setMinimumSize(1, 1);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    RichEdit1->setFont(font);
    QPalette palette = RichEdit1->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
    // The log looks like a button face in all three states, which suits the ButtonText colour
    // LineColour gives ordinary lines.
    RichEdit1->setPalette(palette);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { LogMenu->popup(RichEdit1->mapToGlobal(pos)); });
    AddPopupKeys(RichEdit1, LogMenu);
    // QueueLogLine uses this timer without a null check, so no line may be logged before it
    // exists.
    CreateLogFlush();
}

void TFormMain::CreateStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    // One entry per status panel, by index; a further panel needs a text and a width here. Panel 1
    // is the one ShowConnected and ShowDisconnected rewrite.
    const std::array<const char*, 3> texts = {"Preparado", "Desconectado", ""};
    const std::array<int, 3> widths = {200, 90, 50};
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        auto* panel = new QLabel(QString::fromLatin1(texts[i]), StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFixedWidth(widths[i]);
        panel->setFrameStyle(i < 2 ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        StatusBar1->addWidget(panel);
        StatusPanels[i] = panel;
    }
    // The lamps sit on the status bar itself, 2 pixels below its top edge.
    for (QLabel** lamp : {&Image1, &Image2}) {
        *lamp = new QLabel(StatusBar1);
        (*lamp)->setObjectName(lamp == &Image1 ? QStringLiteral("Image1")
                                               : QStringLiteral("Image2"));
        (*lamp)->setGeometry(0, 2, 16, 16);
        (*lamp)->setAttribute(Qt::WA_TranslucentBackground);
        (*lamp)->raise();
    }
    CreateCompareLegend();
}
