#pragma once

// TFormMain, the one main window: its frame, the protocol log and the busy indication here;
// the panes, the connection flow and the transfers add their handlers in files of their own
// (FTPMain<Job>.cpp) and connect them in FTPMainWiring.cpp.

#include "engine/FtpCharset.h"
#include "engine/NMFtp.h"
#include "platform/FileIcons.h"
#include "platform/FolderListing.h"
#include "platform/SocketWatch.h"
#include "workspace/panes/ImageList.h"
#include "workspace/transfer/RemoteEntry.h"
#include "workspace/window/LogArchive.h"
#include "workspace/window/LogReplies.h"
#include "workspace/window/SessionProfile.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTime>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QMimeData;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTimer;
class QToolButton;
class TConnectForm;
class TDeleteProgressForm;
struct TFolderContents;
class TListView;
class TProgressForm;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // Step A: fields and arrangement. Touches neither the settings nor the network.
    explicit TFormMain(QWidget* parent = nullptr);
    // Runs FormDestroy; an error it raises is shown by the report of unhandled errors.
    ~TFormMain() override;

    // Step B up to the socket lines in the log. The connect command that ends the start-up
    // is run by the program entry (Conectar1->trigger()), so the window can be created
    // without a modal dialog.
    void FormCreate();
    // The folder the local pane opens in at the end of FormCreate; empty: the process's current
    // folder. The program sets it, so that the process stays in the folder it was started from
    // until the first-start import has looked there for the settings script.
    QString LocalStartFolder;
    // Writes the placement; raises the store's error when the write is refused.
    void FormDestroy();
    void FormResize();
    // True when the new log height / left pane width may be taken.
    bool Splitter1CanResize(int newLogHeight) const;
    bool Splitter2CanResize(int newLeftWidth) const;
    void Salir1Click();
    void Acercade1Click();

    // Protocol log.
    void AddLogLine(const QString& text);
    // A protocol line of a further session of a transfer command, marked "[N] ".
    void AddSessionLogLine(const QString& mark, const std::string& status);
    void NMFTP1Status(const std::string& status);
    void Guardar1Click();
    void Borrar3Click();
    // Lines come in bursts and are shown together, within LogFlushIntervalMs; this shows the
    // waiting ones at once (before the log's text is read).
    void FlushLog();

    // Busy indication: two states, no nesting.
    void BeginBusy(const QString& text);
    void EndBusy();
    // "Conectando" while a session is being opened, and only then: a failure ends it before its
    // box is shown, whatever the caller does afterwards. EndConnecting does nothing when not
    // connecting.
    void BeginConnecting();
    void EndConnecting();
    // The rate of the running transfer after the busy text in the status bar.
    void ShowStatusRate(int64_t bytes, uint32_t elapsedMs);

    // Refills TextExtensions from "Config\Exts" (start-up, and after the extension dialog).
    void LoadTextExtensions();
    // "Extensiones de texto": the dialog, then the new list put into effect.
    void Extensionesdetexto1Click();

    // Connection flow: the connect and disconnect commands and the engine's connection, result
    // and error events.
    void ConectarClick();
    void DesconectarClick();
    void NMFTP1Connect();
    void NMFTP1Disconnect();
    void NMFTP1Success(TCmdType transType);
    void NMFTP1Failure(bool& handled, TCmdType transType);
    void NMFTP1Error(uint16_t errNo, const std::string& errMsg);
    void NMFTP1ConnectionFailed();
    void NMFTP1AuthenticationNeeded(bool& handled);
    void NMFTP1InvalidHost(bool& handled);
    void NMFTP1UnSupportedFunction(TCmdType transType);
    void NMFTP1ConnectionRequired(bool& handled);

    // TLS (FTPMainSecurity.cpp): the profile's choice put into the engine before a connection,
    // and the user's answer for a server certificate that failed the check.
    void ApplyProfileSecurity(const TConnectForm& dialog);
    TCertificateTrust NMFTP1CertificateCheck(const TCertificateInfo& info);

    // Every engine call of a handler goes through here: the engine has already told the
    // outcome through its events (LastCommandOk, the message boxes), so the error it raises is
    // dropped. False when the call raised. While one runs, "Conectar" starts nothing and
    // "Desconectar" cancels it.
    bool RunEngineCall(const std::function<void()>& call);
    bool EngineCallRunning() const { return EngineCalls > 0; }

    // The session (FTPMainSession.cpp): its profile kept, the keep-alive, reopening a session
    // the server closed, and remote names as bytes.
    // Puts this connection's profile and trust (host, user, password, passive mode, TLS with the
    // certificate already trusted for this connection) into `engine` and opens it, login
    // included; raises as TNMFTP::Connect does. The reconnect runs it on NMFTP1; another engine
    // object gets a session of its own to the same server the same way.
    void OpenSession(TNMFTP& engine) const;
    // Run by each command that needs the server before it starts: in place of a session the
    // server closed, opens one again silently, in the folder the pane shows. False only when
    // that failed (the user has been told once); the command then does nothing.
    bool EnsureSession();
    // The name on a remote pane row as the server sent it: what a command on that row sends.
    std::string RemoteNameBytes(int row) const;
    // The text shown for a remote name, and the bytes sent for a name the user typed (raises
    // ECharsetError for a character the profile's set cannot write).
    QString ShownName(const std::string& bytes) const;
    // replaced: for a rename, the bytes of the name it replaces (see TNMFTP::TypedName).
    std::string TypedNameBytes(const QString& name, const std::string& replaced = {}) const;
    TSessionProfile Session;
    // The server closed the session the user had open: the window keeps its look and the
    // pane, and the next command opens a session again.
    bool SessionLost = false;
    // A session is open, or the next command opens it again without asking: the window shows
    // "Conectado" and offers every remote command.
    bool SessionAvailable() const { return Connected || SessionLost; }

    // Services of the panes (FTPMainLocal*.cpp, FTPMainRemote*.cpp).
    void ChangeLocalDir(const QString& dir);
    void ListRemoteDir();

    // Local pane (FTPMainLocal*.cpp): the process's current folder is its state.
    void LoadLocalDrives();
    void ListLocalDir();
    void DeleteLocalTree(const QString& name);
    void CBDrivesChange(int index);
    void ComboBox1Change(int index);
    // Enter in the local path box: goes to the folder typed (relative to the current one, "~"
    // for the home folder), or says it does not exist.
    void ComboBox1PathEntered();
    void ListView1DblClick();
    void ListView1Change();
    bool ListView1Edited(int row, const QString& newName);
    void ViewLMenuPopup();
    void NuevaCarpetaLClick();
    void EliminarLClick();
    void Cambiarnombre1Click();
    void ActualizarLClick();
    void SubirLClick();
    // Opens a local file (an absolute path) with the desktop's default application; tests put
    // their own opener here.
    std::function<void(const QString& path)> OpenLocalFile;

    // Asks whether the file `name` is to be deleted (FTPMainConfirm.cpp). "Si a todo" sets
    // YesToAll, which answers every later question until a delete command clears it; "No a
    // todo" and Esc set AbortRequested.
    bool ConfirmDelete(const QString& name);
    // The same question about a folder with all it holds; `inside` says how much when the pane
    // knows it.
    bool ConfirmDeleteFolder(const QString& name, const std::optional<TFolderContents>& inside);
    // Asks about the folder and, on yes, runs `deleteTree` with no question asked inside it.
    void DeleteFolderIfConfirmed(const QString& name, const std::optional<TFolderContents>& inside,
                                 const std::function<void()>& deleteTree);
    // The progress of the running delete command, while one runs (FTPMain*Delete.cpp).
    TDeleteProgressForm* DeleteProgress = nullptr;

    // Ordering and view styles of both panes (FTPMainOrder.cpp). A pane is sorted in its mode
    // (LocalSortMode, RemoteSortMode) after each refill, column click, style change and resize.
    void SortLocal();
    void SortRemote();
    void ListView1ColumnClick(int column);
    void ListView2ColumnClick(int column);
    int ListView1Compare(int rowA, int rowB) const;
    int ListView2Compare(int rowA, int rowB) const;
    void ListView1Resize();
    void ListView2Resize();
    void IconosGrandes1Click();
    void Iconospequeos1Click();
    void Lista1Click();
    void Detalles1Click();
    void IconosGrandes2Click();
    void IconosPequeos2Click();
    void Lista2Click();
    void Detalles2Click();
    void VistaLClick();
    void VistaRClick();
    // Transfers (FTPMainTransfer*.cpp).
    // True when the name's extension is in TextExtensions.
    bool IsTextFile(const QString& name) const;
    // Stops every transfer loop before its next item and aborts the running data transfer.
    void AbortAll();
    void AbortarClick();
    // Mode buttons "Binario", "Ascii", "Auto": TransferMode 0, 1, 2.
    void ToolButton5Click();
    void ToolButton6Click();
    void ToolButton1Click();
    // "Enviar archivos" and "Recibir archivos": the selection handed to a transfer job
    // (workspace/transfer/TransferJob.h), which asks before it replaces a file and names every
    // failure in one box at the end.
    void UploadClick();
    void DownloadClick();
    void NMFTP1TransactionStart();
    void NMFTP1TransactionStop();
    void NMFTP1PacketRecvd();
    void NMFTP1PacketSent();
    // A further session of a transfer command shows its transfers in the progress dialog too,
    // as session `session` (NMFTP1 is 1).
    void WatchTransfers(TNMFTP& engine, int session);
    // Drag and drop between the panes (FTPMainDrag.cpp). A pane takes a drag only from the
    // other pane of this window, while connected and no engine call runs. A drop names the row
    // under the drop point (-1 for empty space); the transfer runs once the drop has ended.
    bool ListView1DragOver(const QMimeData* data) const;
    bool ListView2DragOver(const QMimeData* data) const;
    void ListView1DragDrop(const QMimeData* data, int row);
    void ListView2DragDrop(const QMimeData* data, int row);

    // Remote pane (FTPMainRemote*.cpp). Every handler that would start an engine call does
    // nothing while one runs (EngineCallRunning); a refresh started by another job from a
    // handler of its own goes through ActualizarRClick for the same reason.
    // The folder's name as the server sent it.
    void DeleteRemoteTree(const std::string& name);
    void SubirRClick();
    void IraRClick();
    void NuevaCarpetaRClick();
    void EliminarRClick();
    void ActualizarRClick();
    void ListView2DblClick();
    void ComboBox2Change(int index);
    bool ListView2Editing(int row);
    bool ListView2Edited(int row, const QString& newName);
    void Cambiarnombre2Click();
    void ListView2Change();
    void ViewRMenuPopup();

    // "Comparar carpetas" (FTPMainCompare.cpp): while the toggle is on, both panes mark what is
    // only on one side, differs or is newer, again after every refill of either pane.
    void CompararCarpetasClick();
    void RefreshCompareMarks();
    // "Sincronizar..." (workspace/sync/): one listing pass of both trees, the plan's dialog,
    // and the rows left checked run through a transfer job and the delete steps.
    void SincronizarClick();

    // Fields shared between the window's jobs.
    bool Connected = false;
    bool LastCommandOk = false;
    bool AbortRequested = false;
    bool YesToAll = false;
    int TransferMode = 0;       // 0 binary, 1 ASCII, 2 automatic
    int CurrentType = 0;        // 0 binary, 1 ASCII, 3 right after a connection
    QStringList TextExtensions; // kept sorted, compared without regard to letter case
    QStringList DriveDirs;
    int StartYear = 0;  // 0 to 99
    int StartMonth = 1; // 1 to 12
    uint8_t LocalSortMode = 0;
    uint8_t RemoteSortMode = 0;
    int32_t LogLineCount = 0;
    TLogReplies LogReplies;                // which log lines continue a server's reply
    uint32_t TransferStartTick = 0;        // tick count when the current data transfer started
    TProgressForm* ProgressForm = nullptr; // open while a transfer command runs
    QString ConnectionProfile; // the profile of the last connection: "Confiar siempre" goes there

    // Image lists.
    TImageList ImageList1{20, 20}; // main toolbar
    TImageList ImageList2{16, 16}; // pane toolbars and menus
    TImageList ImageList3{16, 16}; // folder, document, text document
    TImageList ImageList4{16, 16}; // drives: removable, fixed, CD-ROM
    TImageList ImageList5{32, 32}; // ImageList3 at 32x32
    TImageList ImageList6{16, 16}; // status lamps: grey, green, red
    TImageList LocalSmallIcons{16, 16};
    TImageList LocalLargeIcons{32, 32};

    // Main toolbar.
    QToolBar* ToolBar1 = nullptr;
    QAction* Conectar = nullptr;
    QAction* Desconectar = nullptr;
    QActionGroup* TransferModes = nullptr;
    QAction* ToolButton5 = nullptr; // "Binario"
    QAction* ToolButton6 = nullptr; // "Ascii"
    QAction* ToolButton1 = nullptr; // "Auto"
    QAction* Abortar = nullptr;
    QAction* Ayuda = nullptr;
    QAction* CompararCarpetas = nullptr; // checkable; also in the "FTP" menu
    QAction* Sincronizar = nullptr;      // also in the "FTP" menu
    QWidget* CompareLegend = nullptr;    // in the status bar while the panes are compared

    // Panes and splitters.
    QSplitter* Splitter1 = nullptr; // above the log
    QSplitter* Splitter2 = nullptr; // between the panes
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Panel3 = nullptr;
    QLabel* Panel4 = nullptr;

    // Local pane.
    QToolBar* ToolBar2 = nullptr;
    QComboBox* CBDrives = nullptr;
    QAction* SubirL = nullptr;
    QAction* NuevaCarpetaL = nullptr;
    QAction* EliminarL = nullptr;
    QAction* ActualizarL = nullptr;
    QAction* VistaL = nullptr;
    QAction* Upload = nullptr;
    QComboBox* ComboBox1 = nullptr;
    TListView* ListView1 = nullptr;

    // Remote pane.
    QToolBar* ToolBar3 = nullptr;
    QAction* Download = nullptr;
    QAction* SubirR = nullptr;
    QAction* IraR = nullptr;
    QAction* NuevaCarpetaR = nullptr;
    QAction* EliminarR = nullptr;
    QAction* ActualizarR = nullptr;
    QAction* VistaR = nullptr;
    QComboBox* ComboBox2 = nullptr;
    TListView* ListView2 = nullptr;

    // Protocol log and status bar.
    QPlainTextEdit* RichEdit1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr; // made at the first save
    QStatusBar* StatusBar1 = nullptr;
    std::array<QLabel*, 3> StatusPanels{}; // "Preparado", connection text, lamps
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;

    // Main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* FTP1 = nullptr;
    QAction* Conectar1 = nullptr;
    QAction* Desconectar1 = nullptr;
    QAction* Extensionesdetexto1 = nullptr;
    QAction* Salir1 = nullptr;
    QMenu* Local1 = nullptr;
    QAction* Transferir2 = nullptr;
    QAction* Borrar4 = nullptr;
    QAction* Cambiarnombre3 = nullptr;
    QAction* Nuevacarpeta3 = nullptr;
    QAction* Actualizar3 = nullptr;
    QMenu* Remoto1 = nullptr;
    QAction* Bajar2 = nullptr;
    QAction* Borrar5 = nullptr;
    QAction* Cambiarnombre4 = nullptr;
    QAction* Nuevacarpeta4 = nullptr;
    QAction* Actualizar4 = nullptr;
    QMenu* Registro1 = nullptr;
    QAction* Guardar1 = nullptr;
    QAction* Borrar3 = nullptr;
    QMenu* Ayuda1 = nullptr;
    QAction* Acercade1 = nullptr;

    // Popup menus; their shortcuts act while the owning control has the focus.
    QMenu* ViewLMenu = nullptr;
    QAction* Transferir1 = nullptr;
    QAction* Borrar1 = nullptr;
    QAction* Cambiarnombre1 = nullptr;
    QAction* NuevaCarpeta1 = nullptr;
    QAction* Actualizar1 = nullptr;
    QMenu* ViewRMenu = nullptr;
    QAction* Bajar1 = nullptr;
    QAction* Borrar2 = nullptr;
    QAction* Cambiarnombre2 = nullptr;
    QAction* NuevaCarpeta2 = nullptr;
    QAction* Actualizar2 = nullptr;
    QMenu* LogMenu = nullptr;
    QAction* Guardarregistro1 = nullptr;
    QAction* Borrarregistro1 = nullptr;
    QMenu* VistaLMenu = nullptr;
    QAction* IconosGrandes1 = nullptr;
    QAction* Iconospequeos1 = nullptr;
    QAction* Lista1 = nullptr;
    QAction* Detalles1 = nullptr;
    QMenu* VistaRMenu = nullptr;
    QAction* IconosGrandes2 = nullptr;
    QAction* IconosPequeos2 = nullptr;
    QAction* Lista2 = nullptr;
    QAction* Detalles2 = nullptr;

    // The tool button that shows a toolbar action (for clicks and drop-down arrows).
    QToolButton* ButtonOf(QAction* action) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool Destroying = false;
    bool BusyCursorShown = false;
    bool Connecting = false; // BeginConnecting has shown "Conectando"
    QString BusyText;
    QElapsedTimer StatusRateShown; // when ShowStatusRate last changed the status bar
    std::time_t ClockSecond = -1;  // the second ClockTime was read for
    QTime ClockTime;
    struct TPendingLogLine {
        QString Text;
        QColor Colour;
    };
    std::vector<TPendingLogLine> PendingLog; // numbered and timed, not yet in RichEdit1
    QTimer* LogFlush = nullptr;              // single shot, running while PendingLog has lines
    // The view shows the newest lines; the older ones wait in LogArchive for "Guardar registro",
    // which writes both. A line in the view costs several hundred bytes, one in the archive the
    // bytes of its text. Lines leave the view LogTrimLines or more at a time: the view removes
    // many at once for the cost of a few, and one at a time as slowly as it adds them.
    static constexpr int LogShownLines = 10000;
    static constexpr int LogTrimLines = 2500;
    static constexpr qsizetype LogArchiveBytes = 32 * 1024 * 1024;
    TLogArchive LogArchive{LogArchiveBytes};
    // The log shows this many lines at first, enough for a command and its reply of several
    // lines; the user may drag it smaller or taller.
    static constexpr int LogFirstLines = 6;
    int AcceptedLogHeight = 67;
    int AcceptedLeftWidth = 315;
    int EngineCalls = 0;         // engine calls of handlers now running (nested through the waits)
    QTimer* KeepAlive = nullptr; // single shot, restarted whenever the session goes idle
    bool ClosingOnPurpose = false; // the user is closing the session (not the server)
    int FailuresShown = 0;         // boxes the engine's failure events have shown

    void LoadImageLists();
    void CreateMenus();
    void CreatePopupMenus();
    void CreateToolBar1();
    void CreatePanes();
    QWidget* CreateLocalPane();
    QWidget* CreateRemotePane();
    void CreateLog();
    void CreateStatusBar();
    void WireHandlers();
    void WireKeys();
    void ListView2Enter();
    void WireLocalPane();
    void FillLocalList(const std::vector<TFolderEntry>& entries);
    // What the panes were last filled from, for the comparison marks.
    std::vector<TFolderEntry> LocalPaneEntries;
    std::vector<TRemoteEntry> RemotePaneEntries;
    void CreateCompareLegend();
    void RememberLocalPath(const QString& path);
    QStringList LocalMountPoints() const;
    std::unique_ptr<TFileIcons> LocalFileIcons; // made at the first listing
    void WireEngine();
    void WireConnection();
    void WireSession();
    void RememberSession(const TConnectForm& dialog);
    void RestartKeepAlive();
    void KeepAliveTick();
    void NoteSessionLost();
    void CloseOnPurpose(const std::function<void()>& close);
    std::string PaneFolderBytes() const;
    void WireSecurity();
    void WireOrdering();
    void SetLocalStyle(int style);
    void SetRemoteStyle(int style);
    void WireTransfers();
    void WireDragDrop();
    QString PaneDragSource(const QString& side) const;
    void UploadDropped(const QString& folder);
    void DownloadDropped(const QString& folder);
    void WireRemotePane();
    void RememberRemotePath(const std::string& path);
    void FillRemoteList();
    void DeleteRemoteSelection(const std::vector<std::string>& files,
                               const std::vector<std::string>& folders);
    void ShowConnected();
    void ShowDisconnected();
    void SetDesconectarEnabled(bool enabled);
    // The box of a connection that failed, in words for what the engine says went wrong.
    QString ConnectionFailedText() const;
    void ConnectAndEnter(const QString& dirRemote);
    void Splitter1Moved();
    void Splitter2Moved();
    void SetLogHeight(int height);
    int LogHeightOfLines(int lines) const;
    void ApplyStoredLogHeight(int height);
    void SetLeftPaneWidth(int width);
    void ReadPlacement();
    void ApplyOuterGeometry(const QRect& outer);
    QTime LocalTimeNow();
    void AppendLogLine(const QString& text, const QString& mark);
    void QueueLogLine(QString line, const QColor& colour);
    void TrimLogView();
    void CreateLogFlush();
    void CreateSaveDialog();
    void WriteLogFile(const QString& fileName) const;

public:
    // Last in the class: the engine goes first when the window is destroyed, while every
    // control and field it may report to still exists; the socket watch outlives it.
    TSocketWatch SocketWatch;
    TNMFTP NMFTP1;
};
