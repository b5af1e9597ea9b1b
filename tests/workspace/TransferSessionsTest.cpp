// A transfer command over several sessions against pyftpdlib: folder trees both ways, a server
// that allows one connection per address, "Cancelar" with every session busy, a session the
// server ends mid-file, and a question while the other sessions go on.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferJobSupport.h"

#include <QDir>

#include <sys/resource.h>

using namespace jobtest;
using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;

namespace {

class TransferSessionsTest : public ::testing::Test {
protected:
    void Start(PyFtpServerOptions options = {}) {
        server = std::make_unique<PyFtpServer>(options);
        // A server of one connection per address counts the fixture's own probe until it has
        // seen it close.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            try {
                Login(ftp, 1);
                break;
            } catch (const std::exception&) {
                if (std::chrono::steady_clock::now() > end)
                    throw;
            }
            TPowersock::Pump(20);
        }
        ftp.ParseList = true;
    }

    // Every session logs in as a window's would: same server, user and mode.
    void Login(TNMFTP& engine, int number) {
        engine.Host = "127.0.0.1";
        engine.Port = server->Port();
        engine.UserID = PyFtpServer::User;
        engine.Password = PyFtpServer::Password;
        engine.Passive = true;
        engine.ReportLevel = 1;
        engine.OnStatus = [this, number](const std::string& line) {
            status.push_back(std::to_string(number) + " " + line);
        };
        engine.Connect();
    }

    TTableUi Ui() {
        TTableUi ui;
        ui.Open = [this](TNMFTP& engine, int number) {
            Login(engine, number);
            return true;
        };
        return ui;
    }

    TTransferSetup Setup(int sessions) {
        TTransferSetup setup;
        setup.CurrentType = &type;
        setup.Sessions = sessions;
        setup.StartFolder = "/";
        return setup;
    }

    // Lines some session other than the first sent, starting with `command`.
    int SentByOthers(const std::string& command) const {
        return static_cast<int>(std::count_if(status.begin(), status.end(), [&](const auto& line) {
            return !line.starts_with("1 ") && line.substr(2).starts_with(command);
        }));
    }

    void Upload(TTableUi& ui, int sessions, const QStringList& files, const QStringList& folders) {
        TTransferJob job(ftp, ui, Setup(sessions));
        job.Upload(files, folders, nullptr);
    }

    void Download(TTableUi& ui, int sessions, const std::vector<std::string>& folders) {
        ftp.ListRemote();
        const std::vector<TRemoteEntry> listing = RemoteEntriesOf(*ftp.DirectoryList);
        std::vector<TRemoteEntry> files;
        std::vector<TRemoteEntry> trees;
        for (const TRemoteEntry& entry : listing) {
            const bool picked =
                std::find(folders.begin(), folders.end(), entry.Bytes) != folders.end();
            if (entry.Folder && picked)
                trees.push_back(entry);
            else if (!entry.Folder && folders.empty())
                files.push_back(entry);
        }
        TTransferJob job(ftp, ui, Setup(sessions));
        job.Download(files, trees);
    }

    std::unique_ptr<PyFtpServer> server;
    TLocalFolder local;
    TNMFTP ftp;
    TWatchdog watchdog{ftp, std::chrono::seconds(120)};
    std::vector<std::string> status;
    int type = 3;
};

// `folders` folders of `files` files each under `root`, with a nested one in the first.
void MakeTree(const fs::path& root, int folders, int files, std::size_t size) {
    for (int folder = 0; folder < folders; ++folder)
        for (int file = 0; file < files; ++file)
            WriteFile(root / ("carpeta " + std::to_string(folder)) /
                          ("archivo " + std::to_string(file)),
                      Bytes(size + static_cast<std::size_t>(file),
                            static_cast<unsigned>(folder * 100 + file)));
    WriteFile(root / "carpeta 0" / "dentro" / "hondo.bin", Bytes(size, 999));
    WriteFile(root / "carpeta 1" / "vacio", "");
}

// Each file's size and a digest of its bytes, so a mismatch reads in a line or two.
std::map<std::string, std::string> Digest(const fs::path& root) {
    std::map<std::string, std::string> digest;
    for (const auto& [name, bytes] : Tree(root))
        digest[name] = bytes == "<dir>" ? bytes
                                        : std::to_string(bytes.size()) + ":" +
                                              std::to_string(std::hash<std::string>{}(bytes));
    return digest;
}

std::string Lines(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST_F(TransferSessionsTest, TreesBothWaysWithThreeSessions) {
    Start();
    MakeTree(local.Path / "arbol", 4, 12, 3000);
    TTableUi up = Ui();

    Upload(up, 3, {}, {"arbol"});

    EXPECT_EQ(Digest(server->Home() / "arbol"), Digest(local.Path / "arbol"));
    EXPECT_TRUE(up.FailureBoxes.isEmpty()) << Lines(up.LogLines);
    EXPECT_EQ(server->Logins(), 3);
    EXPECT_GT(SentByOthers("STOR"), 0);
    EXPECT_EQ(SentByOthers("QUIT"), 2); // every further session closed at the end
    EXPECT_GE(up.MostInFlight, 2);
    // Each file is told with the session that moves it, and every one is counted finished.
    EXPECT_TRUE(up.StartedOn.contains(2) || up.StartedOn.contains(3));
    ASSERT_FALSE(up.Command.empty());
    EXPECT_EQ(up.Command.back().Finished, up.Command.back().Files);
    EXPECT_EQ(up.Command.back().Finished, up.Started.size());
    ASSERT_TRUE(ftp.IsConnected);
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/"); // the command's own session is back where it was

    fs::create_directory(local.Path / "bajado");
    QDir::setCurrent(QString::fromStdString((local.Path / "bajado").string()));
    status.clear();
    TTableUi down = Ui();

    Download(down, 3, {"arbol"});

    EXPECT_EQ(Digest(local.Path / "bajado" / "arbol"), Digest(local.Path / "arbol"));
    EXPECT_TRUE(down.FailureBoxes.isEmpty()) << Lines(down.LogLines);
    EXPECT_EQ(server->Logins(), 5);
    EXPECT_GT(SentByOthers("RETR"), 0);
    EXPECT_EQ(QDir::currentPath().toStdString(), (local.Path / "bajado").string());
}

// Files queued for several sessions hold no descriptor each: a folder of many more files than
// the process may open comes down whole.
TEST_F(TransferSessionsTest, AFolderOfMoreFilesThanDescriptorsComesDownWhole) {
    Start();
    constexpr int Files = 600;
    for (int file = 0; file < Files; ++file)
        WriteFile(server->Home() / "muchos" / ("archivo " + std::to_string(file)),
                  std::to_string(file));
    fs::create_directory(local.Path / "bajado");
    QDir::setCurrent(QString::fromStdString((local.Path / "bajado").string()));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TTableUi down = Ui();

    Download(down, 2, {"muchos"});

    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_TRUE(down.FailureBoxes.isEmpty()) << Lines(down.LogLines);
    EXPECT_EQ(Digest(local.Path / "bajado" / "muchos"), Digest(server->Home() / "muchos"));
}

TEST_F(TransferSessionsTest, AServerOfOneConnectionPerAddressLeavesOneSession) {
    PyFtpServerOptions options;
    options.MaxConnectionsPerAddress = 1;
    Start(options);
    QStringList files;
    for (int file = 0; file < 6; ++file) {
        files << QStringLiteral("uno %1.bin").arg(file);
        WriteFile(local.Path / files.back().toStdString(),
                  Bytes(5000, static_cast<unsigned>(file)));
    }
    TTableUi ui = Ui();

    Upload(ui, 3, files, {});

    EXPECT_EQ(Digest(server->Home()), Digest(local.Path));
    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    EXPECT_EQ(server->Logins(), 1);
    EXPECT_EQ(ui.LogLines.filter(QStringLiteral("No se ha podido abrir otra sesión")).size(), 1)
        << Lines(ui.LogLines);
}

// "Cancelar" once three files are in flight; the next command goes at once, on the same session.
TEST_F(TransferSessionsTest, CancelWithThreeSessionsBusyThenANewCommand) {
    Start();
    constexpr std::uintmax_t Large = std::uintmax_t{64} << 20;
    for (int file = 0; file < 9; ++file) {
        const fs::path path = server->Home() / ("grande " + std::to_string(file));
        WriteFile(path, "");
        fs::resize_file(path, Large); // sparse: the contents do not matter here
    }
    WriteFile(server->Home() / "pequeno.txt", "despues");
    TTableUi ui = Ui();
    ui.OnInFlight = [&](const QStringList& names) {
        if (names.size() == 3)
            ui.Abort = true;
    };

    Download(ui, 3, {});

    EXPECT_TRUE(ui.Abort);
    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    EXPECT_LT(ui.Started.size(), 9);
    // A file is there whole or not at all.
    for (int file = 0; file < 9; ++file) {
        const fs::path path = local.Path / ("grande " + std::to_string(file));
        if (fs::exists(path)) {
            EXPECT_EQ(fs::file_size(path), Large) << path;
        }
    }
    ASSERT_TRUE(ftp.IsConnected);

    TTableUi next = Ui();
    TTransferJob job(ftp, next, Setup(1));
    job.Download({FileEntry("pequeno.txt", 7)}, {});
    EXPECT_TRUE(next.FailureBoxes.isEmpty());
    EXPECT_EQ(ReadFile(local.Path / "pequeno.txt"), "despues");
}

// The server ends the session that asks for one file; another session moves it instead.
TEST_F(TransferSessionsTest, AFileOfASessionLostMidFileIsMovedByAnother) {
    PyFtpServerOptions options;
    options.DropOn = "archivo 5";
    Start(options);
    MakeTree(local.Path / "arbol", 2, 10, 2000);
    TTableUi ui = Ui();

    Upload(ui, 3, {}, {"arbol"});

    EXPECT_EQ(Digest(server->Home() / "arbol"), Digest(local.Path / "arbol"));
    EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    EXPECT_TRUE(ui.LostBoxes.isEmpty());
    EXPECT_EQ(ui.LogLines.filter(QStringLiteral("Se ha perdido una sesión durante")).size(), 1)
        << Lines(ui.LogLines);
}

// While "Archivo existente" waits for its answer, the other sessions go on with the files queued
// before it: a folder's files are queued before its subfolders are walked.
TEST_F(TransferSessionsTest, OtherSessionsGoOnWhileAQuestionWaits) {
    Start();
    for (int file = 0; file < 20; ++file)
        WriteFile(server->Home() / "arbol" / ("archivo " + std::to_string(file)),
                  Bytes(1000, static_cast<unsigned>(file)));
    WriteFile(server->Home() / "arbol" / "sub" / "existe.txt", "nuevo");
    WriteFile(local.Path / "arbol" / "sub" / "existe.txt", "viejo");
    TTableUi ui = Ui();
    int startedMeanwhile = -1;
    ui.Answer = [&](const TExistingQuestion&) {
        const auto before = ui.Started.size();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ui.Started.size() < before + 3 && std::chrono::steady_clock::now() < end)
            TPowersock::Pump(2);
        startedMeanwhile = static_cast<int>(ui.Started.size() - before);
        return Always(TExistingAnswer::Overwrite);
    };

    Download(ui, 3, {"arbol"});

    EXPECT_EQ(ui.Asked, QStringList{QStringLiteral("existe.txt")});
    EXPECT_GE(startedMeanwhile, 3);
    EXPECT_EQ(Digest(local.Path / "arbol"), Digest(server->Home() / "arbol"));
    EXPECT_TRUE(ui.FailureBoxes.isEmpty()) << Lines(ui.LogLines);
}

// "Cambiar nombre" picks a name that another file of the same command is on its way to: the two
// never write one ".part" at once, so every file there is whole.
TEST_F(TransferSessionsTest, ARenamedDownloadNeverSharesANameWithAnother) {
    Start();
    const std::string a = Bytes(200000, 1), a1 = Bytes(300000, 2), old = "viejo";
    WriteFile(server->Home() / "a.bin", a);
    WriteFile(server->Home() / "a (1).bin", a1);
    WriteFile(local.Path / "a.bin", old);
    TTableUi ui = Ui();
    ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Rename); };

    Download(ui, 3, {});

    EXPECT_EQ(ReadFile(local.Path / "a.bin"), old);
    int whole = 0;
    for (const auto& [name, bytes] : Tree(local.Path)) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(bytes == old || bytes == a || bytes == a1);
        whole += bytes == a || bytes == a1 ? 1 : 0;
    }
    EXPECT_EQ(whole + ui.FailureBoxes.value(0).size(), 2) << Lines(ui.LogLines);
}
