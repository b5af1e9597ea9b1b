// A transfer job driven without a window against the scripted server, for what a real server
// will not do: a download cut short with a "226", a refused "REST", a date it cannot tell, a
// session that ends in the middle of a selection, a folder that always holds itself, and names
// that cannot be local paths.

#include "tests/support/FakeFtpServer.h"
#include "tests/workspace/TransferJobSupport.h"
#include "workspace/transfer/TransferPaths.h"

using namespace jobtest;
using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;

namespace {

void AddLogin(FakeFtpServer& server) {
    server.Send("220 Hola.\r\n");
    server.Expect("USER tester").Send("331 Clave, por favor.\r\n");
    server.Expect("PASS secret").Send("230 Dentro.\r\n");
}

void AddDownload(FakeFtpServer& server, const std::string& name, const std::string& bytes,
                 std::size_t announced) {
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("RETR " + name)
        .Send("150 Abriendo " + name + " (" + std::to_string(announced) + " bytes).\r\n")
        .DataConnect()
        .DataWrite(bytes)
        .DataClose()
        .Send("226 Hecho.\r\n");
}

std::vector<std::string> Commands(const FakeFtpServer& server) {
    std::vector<std::string> lines;
    for (const std::string& line : server.Lines())
        if (!line.starts_with("PORT ") && line != "FEAT" && !line.starts_with("USER ") &&
            !line.starts_with("PASS "))
            lines.push_back(line);
    return lines;
}

// The server has ended the session (bounded).
bool PumpUntilClosed(const TNMFTP& ftp) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (ftp.IsConnected && std::chrono::steady_clock::now() < end)
        TPowersock::Pump(2);
    return !ftp.IsConnected;
}

class TransferJobScriptedTest : public ::testing::Test {
protected:
    void Connect() {
        server.Start();
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = "tester";
        ftp.Password = "secret";
        ftp.ParseList = true;
        ftp.Connect();
    }
    void End() {
        if (ftp.IsConnected)
            ftp.Disconnect();
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }

    TLocalFolder local;
    FakeFtpServer server;
    TNMFTP ftp;
    TWatchdog watchdog{ftp, std::chrono::seconds(30)};
    int type = 3;
};

} // namespace

// The server closes the data early and still reports success: the download has failed, what
// came stays in the ".part" file and the target keeps its bytes.
TEST_F(TransferJobScriptedTest, DownloadCutShortWithSuccessReply) {
    const std::string whole = Bytes(100000, 3);
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "datos.bin", whole.substr(0, 40000), whole.size());
    server.Expect("QUIT").Send("221 Adios.\r\n");
    Connect();
    WriteFile(local.Path / "datos.bin", "el original");
    TTableUi ui;
    ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Overwrite); };
    TTransferJob job(ftp, ui, {0, {}, &type});

    job.Download({FileEntry("datos.bin", -1)}, {});

    EXPECT_EQ(ReadFile(local.Path / "datos.bin"), "el original");
    EXPECT_TRUE(ReadFile(local.Path / "datos.bin.part") == whole.substr(0, 40000));
    ASSERT_EQ(ui.FailureBoxes.size(), 1);
    ASSERT_EQ(ui.FailureBoxes.front().size(), 1);
    EXPECT_EQ(ui.FailureBoxes.front().front().Name, QStringLiteral("datos.bin"));
    EXPECT_TRUE(ui.FailureBoxes.front().front().Reason.contains(QStringLiteral("40000")))
        << ui.FailureBoxes.front().front().Reason.toStdString();
    End();
}

// "REST" refused: the user is asked, and a whole download (or none) follows.
TEST_F(TransferJobScriptedTest, RestartRefused) {
    const std::string whole = Bytes(50000, 4);
    for (const bool wholeDownload : {true, false}) {
        SCOPED_TRACE(wholeDownload ? "whole download accepted" : "whole download declined");
        FakeFtpServer script;
        AddLogin(script);
        script.Expect("TYPE I").Send("200 Bien.\r\n");
        script.Expect("PORT").Send("200 Bien.\r\n");
        script.Expect("REST 20000").Send("502 REST no.\r\n");
        if (wholeDownload)
            AddDownload(script, "datos.bin", whole, whole.size());
        script.Expect("QUIT").Send("221 Adios.\r\n");
        script.Start();
        TNMFTP session;
        session.Host = "127.0.0.1";
        session.Port = script.Port();
        session.UserID = "tester";
        session.Password = "secret";
        session.Connect();
        EmptyFolder(local.Path);
        WriteEarlierPartial(local.Path, "datos.bin", whole.substr(0, 20000));
        TTableUi ui;
        ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Resume); };
        ui.WholeTransfer = wholeDownload;
        type = 3; // a new session
        TTransferJob job(session, ui, {0, {}, &type});

        job.Download({ExactFileEntry("datos.bin", static_cast<int64_t>(whole.size()))}, {});

        EXPECT_EQ(ui.WholeAsked, QStringList{"datos.bin"});
        if (wholeDownload) {
            EXPECT_TRUE(ReadFile(local.Path / "datos.bin") == whole);
            EXPECT_TRUE(ui.FailureBoxes.isEmpty());
        } else {
            EXPECT_FALSE(fs::exists(local.Path / "datos.bin"));
            EXPECT_EQ(ui.FailureBoxes.size(), 1);
        }
        session.Disconnect();
        EXPECT_TRUE(script.WaitDone());
        EXPECT_EQ(script.Failure(), "");
    }
}

// "Si es más nuevo" where the server cannot tell the date: the sizes decide.
TEST_F(TransferJobScriptedTest, IfNewerWithUnknownDate) {
    AddLogin(server);
    server.Expect("MDTM igual.txt").Send("550 No se sabe.\r\n");
    server.Expect("MDTM distinto.txt").Send("502 No.\r\n");
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "distinto.txt", "nuevo contenido", 15);
    server.Expect("QUIT").Send("221 Adios.\r\n");
    Connect();
    WriteFile(local.Path / "igual.txt", "12345");
    WriteFile(local.Path / "distinto.txt", "viejo");
    TTableUi ui;
    ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::IfNewer); };
    TTransferJob job(ftp, ui, {0, {}, &type});

    job.Download({FileEntry("igual.txt", 5), FileEntry("distinto.txt", 15)}, {});

    EXPECT_EQ(ui.Asked, (QStringList{"igual.txt", "distinto.txt"}));
    EXPECT_EQ(ReadFile(local.Path / "igual.txt"), "12345");
    EXPECT_EQ(ReadFile(local.Path / "distinto.txt"), "nuevo contenido");
    End();
}

// The session ends during the second file: one report naming it, nothing asked after it.
TEST_F(TransferJobScriptedTest, SessionLostInTheMiddleOfASelection) {
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "uno", "1111", 4);
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("RETR dos")
        .Send("150 Abriendo dos (100000 bytes).\r\n")
        .DataConnect()
        .DataWrite(Bytes(30000, 1))
        .DataClose()
        .CloseControl();
    Connect();
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});

    job.Download({FileEntry("uno", 4), FileEntry("dos", 100000), FileEntry("tres", 3)},
                 {FolderEntry("carpeta")});

    EXPECT_EQ(ui.LostBoxes, QStringList{"dos"});
    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    EXPECT_EQ(ReadFile(local.Path / "uno"), "1111");
    EXPECT_FALSE(fs::exists(local.Path / "dos"));
    EXPECT_FALSE(fs::exists(local.Path / "tres"));
    EXPECT_TRUE(job.Lost());
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(Commands(server), (std::vector<std::string>{"TYPE I", "RETR uno", "RETR dos"}));
}

// A server whose folder "a" always lists a folder "a": the walk stops at 64 levels and climbs
// back all the way.
TEST_F(TransferJobScriptedTest, FolderThatAlwaysHoldsItself) {
    AddLogin(server);
    const std::string listing = "drwxr-xr-x   2 ana ana     4096 Jan 01 12:00 a\r\n";
    for (int level = 1; level <= MaxTreeDepth; ++level) {
        server.Expect("CWD a").Send("250 Hecho.\r\n");
        if (level == 1)
            server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
        server.Expect("PORT").Send("200 Bien.\r\n");
        server.Expect("LIST")
            .Send("150 Listado.\r\n")
            .DataConnect()
            .DataWrite(listing)
            .DataClose()
            .Send("226 Hecho.\r\n");
    }
    for (int level = 1; level <= MaxTreeDepth; ++level)
        server.Expect("CWD ..").Send("250 Hecho.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    Connect();
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});

    job.Download({}, {FolderEntry("a")});

    fs::path deepest = local.Path;
    for (int level = 1; level <= MaxTreeDepth; ++level)
        deepest /= "a";
    EXPECT_TRUE(fs::is_directory(deepest));
    EXPECT_FALSE(fs::exists(deepest / "a"));
    EXPECT_EQ(ui.LogLines.count(LevelBoundText(QStringLiteral("a"))), 1);
    EXPECT_EQ(fs::current_path(), local.Path);
    End();
}

// Names that would not be one local file: NUL, "/" and "\" never reach a local path.
TEST_F(TransferJobScriptedTest, NamesThatCannotBeLocalPaths) {
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "nul", "solo nul", 8);
    server.Expect("QUIT").Send("221 Adios.\r\n");
    Connect();
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});
    const std::string withNul("nul\0x.txt", 9);

    job.Download(
        {FileEntry(withNul, 5), FileEntry("a/b", 1), FileEntry("c\\d", 1), FileEntry("nul", 8)},
        {FolderEntry(std::string("d\0e", 3))});

    EXPECT_EQ(Tree(local.Path), (std::map<std::string, std::string>{{"nul", "solo nul"}}));
    for (const TRemoteEntry& refused :
         {FileEntry(withNul, 5), FileEntry("a/b", 1), FileEntry("c\\d", 1)})
        EXPECT_TRUE(ui.LogLines.contains(
            QStringLiteral("Se omite \"%1\": no es un nombre de archivo válido")
                .arg(EscapedRemoteName(refused.Shown))))
            << refused.Shown.toStdString();
    End();
}

// A server that did not announce "UTF8" takes names in the profile's character set: an
// uploaded name is sent written in it, and a name the set cannot write is named as failed,
// with nothing sent for it.
TEST_F(TransferJobScriptedTest, UploadedNamesInTheProfilesCharacterSet) {
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("STOR caf\xe9.txt")
        .Send("150 Abriendo.\r\n")
        .DataConnect()
        .DataReceiveAll()
        .Send("226 Hecho.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    ftp.NameCharset = TCharset::Latin1;
    Connect();
    WriteFile(local.Path / "café.txt", "con acento");
    WriteFile(local.Path / "€uro.txt", "sin sitio en Latin-1");
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});
    const std::vector<TRemoteEntry> emptyFolder;

    job.Upload({QStringLiteral("café.txt"), QStringLiteral("€uro.txt")}, {}, &emptyFolder);

    EXPECT_EQ(server.DataReceived(), "con acento");
    ASSERT_EQ(ui.FailureBoxes.size(), 1);
    ASSERT_EQ(ui.FailureBoxes.front().size(), 1);
    EXPECT_EQ(ui.FailureBoxes.front().front().Name, QStringLiteral("€uro.txt"));
    End();
    EXPECT_EQ(Commands(server), (std::vector<std::string>{"TYPE I", "STOR caf\xe9.txt", "QUIT"}));
}

// A server that announces "UTF8" but lists a folder of Latin-1 names (it passes the disk's bytes
// through): an uploaded name joins the folder in its encoding, not in UTF-8 beside them, also
// inside a folder the upload makes there.
TEST_F(TransferJobScriptedTest, UploadedNamesJoinTheFoldersEncoding) {
    server.Features("211-Features:\r\n UTF8\r\n211 End\r\n");
    AddLogin(server);
    server.Expect("OPTS UTF8 ON").Send("200 Bien.\r\n");
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("STOR t\xe9.txt")
        .Send("150 Abriendo.\r\n")
        .DataConnect()
        .DataReceiveAll()
        .Send("226 Hecho.\r\n");
    server.Expect("MKD a\xf1o").Send("257 Creada.\r\n");
    server.Expect("CWD a\xf1o").Send("250 Dentro.\r\n");
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("STOR ni\xf1o.txt")
        .Send("150 Abriendo.\r\n")
        .DataConnect()
        .DataReceiveAll()
        .Send("226 Hecho.\r\n");
    server.Expect("CWD ..").Send("250 Arriba.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    ftp.NameCharset = TCharset::Auto;
    Connect();
    WriteFile(local.Path / "té.txt", "uno");
    fs::create_directory(local.Path / "año");
    WriteFile(local.Path / "año" / "niño.txt", "dos");
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});
    const std::vector<TRemoteEntry> latinFolder = {FileEntry("caf\xe9.txt", 3), FolderEntry("d\xed"
                                                                                            "as")};

    job.Upload({QStringLiteral("té.txt")}, {QStringLiteral("año")}, &latinFolder);

    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    End();
    EXPECT_EQ(Commands(server),
              (std::vector<std::string>{"OPTS UTF8 ON", "TYPE I", "STOR t\xe9.txt", "MKD a\xf1o",
                                        "CWD a\xf1o", "STOR ni\xf1o.txt", "CWD ..", "QUIT"}));
}

// "UTF-8" chosen for a server whose names are Latin-1: the names read as Windows-1252, so the
// local copies are named "café.txt" and "€.txt", never with U+FFFD (which would also make two
// such names one file).
TEST_F(TransferJobScriptedTest, NamesThatAreNotUtf8AreSavedWithoutReplacementCharacters) {
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "caf\xe9.txt", "uno", 3);
    AddDownload(server, "\x80.txt", "dos", 3);
    server.Expect("QUIT").Send("221 Adios.\r\n");
    ftp.NameCharset = TCharset::Utf8;
    Connect();
    TTableUi ui;
    TTransferSetup setup{0, {}, &type};
    setup.Charset = TCharset::Utf8;
    TTransferJob job(ftp, ui, setup);
    std::vector<TRemoteEntry> files;
    for (const std::string name : {"caf\xe9.txt", "\x80.txt"})
        files.push_back({name, ShownRemoteName(name, TCharset::Utf8), false, 3, "Jan  1 12:00"});

    job.Download(files, {});

    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    End();
    EXPECT_EQ(ReadFile(local.Path / "café.txt"), "uno");
    EXPECT_EQ(ReadFile(local.Path / "€.txt"), "dos");
    for (const auto& entry : fs::directory_iterator(local.Path))
        EXPECT_EQ(entry.path().filename().string().find("\xEF\xBF\xBD"), std::string::npos)
            << entry.path();
}

// The server ends the session between two commands and the next one opens it again: a fresh
// session transfers in ASCII, so "TYPE I" goes again although the caller's type is binary.
TEST_F(TransferJobScriptedTest, ASessionOpenedAgainIsSetToBinaryAgain) {
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "a.bin", "aaaa", 4);
    server.CloseControl().AcceptNextControl();
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "b.bin", "bbbb", 4);
    server.Expect("QUIT").Send("221 Adios.\r\n");
    Connect();
    {
        TTableUi ui;
        TTransferJob job(ftp, ui, {0, {}, &type});
        job.Download({FileEntry("a.bin", 4)}, {});
        EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    }
    EXPECT_EQ(type, 0);
    ASSERT_TRUE(PumpUntilClosed(ftp));
    ftp.Connect();
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});
    job.Download({FileEntry("b.bin", 4)}, {});

    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    EXPECT_EQ(ReadFile(local.Path / "b.bin"), "bbbb");
    End();
    const std::vector<std::string> expected = {"TYPE I", "RETR a.bin", "TYPE I", "RETR b.bin",
                                               "QUIT"};
    EXPECT_EQ(Commands(server), expected);
}
