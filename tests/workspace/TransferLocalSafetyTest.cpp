// The local end of a download in a hostile folder, and from a hostile server: links planted where
// a file or its partial file goes, a folder that is a link, a remote "x.part" beside "x", a resume
// the server ignored, names too long for a ".part" and names meant for a terminal. Nothing outside
// the target folder is touched and no byte is lost.

#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferJobSupport.h"
#include "workspace/transfer/TransferPaths.h"

using namespace jobtest;
using vesk::test::FakeFtpServer;
using vesk::test::PyFtpServer;

namespace {

std::string Lines(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

// A folder outside the one a download goes to, where a planted link points.
class TOutside {
public:
    TOutside() {
        char pattern[] = "/tmp/vesk-outside-XXXXXX";
        Path = ::mkdtemp(pattern);
    }
    ~TOutside() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    TOutside(const TOutside&) = delete;
    TOutside& operator=(const TOutside&) = delete;
    fs::path Path;
};

class TransferLocalSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<PyFtpServer>();
        Login(ftp, 1);
        ftp.ParseList = true;
    }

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
        // The answer that would do the most harm through a link.
        ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Overwrite); };
        return ui;
    }

    // The server's top folder: its files, or the folders named.
    void Download(TTableUi& ui, int sessions, const std::vector<std::string>& folders = {}) {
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
        TTransferSetup setup;
        setup.CurrentType = &type;
        setup.Sessions = sessions;
        setup.StartFolder = "/";
        TTransferJob job(ftp, ui, setup);
        job.Download(files, trees);
    }

    std::unique_ptr<PyFtpServer> server;
    TLocalFolder local;
    TOutside outside;
    TNMFTP ftp;
    TWatchdog watchdog{ftp, std::chrono::seconds(120)};
    std::vector<std::string> status;
    int type = 3;
};

bool IsLink(const fs::path& path) {
    return fs::is_symlink(fs::symlink_status(path));
}

QStringList FailedNames(const TTableUi& ui) {
    QStringList names;
    for (const auto& box : ui.FailureBoxes)
        for (const TTransferFailure& failure : box)
            names << failure.Name;
    return names;
}

} // namespace

// A link in the target folder, planted where the file, its partial file or its folder goes.
TEST_F(TransferLocalSafetyTest, NoLinkIsWrittenThrough) {
    struct TRow {
        const char* Name;
        std::function<void(const fs::path& here, const fs::path& away)> Plant;
        std::vector<std::string> Folders;           // a tree download of these; the files otherwise
        QStringList Failed;                         // names in the failure box
        std::map<std::string, std::string> Fetched; // local files that must come whole
    };
    const std::string data = Bytes(70000, 1), deep = Bytes(5000, 2);
    WriteFile(server->Home() / "file.bin", data);
    WriteFile(server->Home() / "dir" / "file.bin", data);
    WriteFile(server->Home() / "tree" / "a.txt", deep);
    WriteFile(server->Home() / "tree" / "sub" / "b.txt", deep);
    const std::vector<TRow> rows{
        {"dangling link as the partial file",
         [](const fs::path& here, const fs::path& away) {
             fs::create_symlink(away / "x", here / "file.bin.part");
         },
         {},
         {},
         {{"file.bin", data}}},
        {"link to a file as the partial file",
         [](const fs::path& here, const fs::path& away) {
             WriteFile(away / "x", "victima");
             fs::create_symlink(away / "x", here / "file.bin.part");
         },
         {},
         {},
         {{"file.bin", data}}},
        {"link to a file as the target",
         [](const fs::path& here, const fs::path& away) {
             WriteFile(away / "x", "victima");
             fs::create_symlink(away / "x", here / "file.bin");
         },
         {},
         {"file.bin"},
         {}},
        {"dangling link as the target",
         [](const fs::path& here, const fs::path& away) {
             fs::create_symlink(away / "x", here / "file.bin");
         },
         {},
         {"file.bin"},
         {}},
        {"folder link",
         [](const fs::path& here, const fs::path& away) {
             fs::create_directory_symlink(away, here / "dir");
         },
         {"dir"},
         {"dir"},
         {}},
        // Near miss: the tree is fetched; only the linked subfolder is left out.
        {"link inside a subfolder of a tree",
         [](const fs::path& here, const fs::path& away) {
             fs::create_directory(here / "tree");
             fs::create_directory_symlink(away, here / "tree" / "sub");
         },
         {"tree"},
         {"sub"},
         {{"tree/a.txt", deep}}},
    };
    for (const int sessions : {1, 3}) {
        for (const TRow& row : rows) {
            SCOPED_TRACE(std::string(row.Name) + ", sessions " + std::to_string(sessions));
            EmptyFolder(local.Path);
            EmptyFolder(outside.Path);
            row.Plant(local.Path, outside.Path);
            const std::map<std::string, std::string> before = Tree(outside.Path);
            TTableUi ui = Ui();

            Download(ui, sessions, row.Folders);

            EXPECT_EQ(Tree(outside.Path), before);
            EXPECT_TRUE(ui.Questions.empty()) << ui.Asked.join(u',').toStdString();
            EXPECT_EQ(FailedNames(ui), row.Failed) << Lines(ui.LogLines);
            for (const auto& box : ui.FailureBoxes)
                for (const TTransferFailure& failure : box)
                    EXPECT_TRUE(failure.Reason.contains(QStringLiteral("enlace simbólico")))
                        << failure.Reason.toStdString();
            for (const auto& [name, bytes] : row.Fetched)
                EXPECT_TRUE(ReadFile(local.Path / name) == bytes) << name;
            // The planted links are still the links they were.
            for (const char* planted : {"file.bin", "file.bin.part", "dir", "tree/sub"})
                if (IsLink(local.Path / planted)) {
                    EXPECT_TRUE(fs::read_symlink(local.Path / planted)
                                    .string()
                                    .starts_with(outside.Path.string()));
                }
        }
    }
}

// A remote folder holding "x" and "x.part": two files, two local files, with one session and
// with several; a local "x.part" that is not this program's partial file is never resumed.
TEST_F(TransferLocalSafetyTest, OneNameOneFile) {
    const std::string x = Bytes(150000, 3), xPart = Bytes(90000, 4);
    WriteFile(server->Home() / "x", x);
    WriteFile(server->Home() / "x.part", xPart);
    for (const int sessions : {1, 3}) {
        SCOPED_TRACE("sessions " + std::to_string(sessions));
        EmptyFolder(local.Path);
        TTableUi ui = Ui();

        Download(ui, sessions);

        EXPECT_EQ(Tree(local.Path).size(), 2u) << Lines(ui.LogLines);
        EXPECT_TRUE(ReadFile(local.Path / "x") == x);
        EXPECT_TRUE(ReadFile(local.Path / "x.part") == xPart);
        EXPECT_TRUE(ui.FailureBoxes.isEmpty()) << Lines(ui.LogLines);
        EXPECT_TRUE(ui.Questions.empty());
    }

    // "x.part" fetched by an earlier command is a file of its own, not x's partial file.
    fs::remove(server->Home() / "x.part");
    fs::remove(local.Path / "x");
    TTableUi ui = Ui();
    ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Resume); };
    Download(ui, 1);
    EXPECT_TRUE(ui.Questions.empty()) << ui.Asked.join(u',').toStdString();
    EXPECT_TRUE(ReadFile(local.Path / "x") == x);
    EXPECT_TRUE(ReadFile(local.Path / "x.part") == xPart);
    EXPECT_EQ(Tree(local.Path).size(), 2u);
}

// Names near the file system's limit of 255 bytes: the partial file's name still fits.
TEST_F(TransferLocalSafetyTest, NamesTooLongForADotPart) {
    const std::vector<std::size_t> lengths{250, 251, 253, 255};
    for (const std::size_t length : lengths)
        WriteFile(server->Home() /
                      (std::string(length - 4, static_cast<char>('a' + length % 26)) + ".bin"),
                  Bytes(length * 100, static_cast<unsigned>(length)));
    TTableUi ui = Ui();

    Download(ui, 1);

    EXPECT_TRUE(ui.FailureBoxes.isEmpty()) << Lines(ui.LogLines);
    EXPECT_EQ(Tree(local.Path), Tree(server->Home()));
}

// Control characters in a remote name: the local name has "_" for each, the log and the failure
// box name the original escaped.
TEST_F(TransferLocalSafetyTest, NamesMeantForATerminal) {
    struct TRow {
        std::string Remote;
        std::string Local;
        QString Escaped;
    };
    const std::vector<TRow> rows{
        {"esc\x1b[31m.txt", "esc_[31m.txt", QStringLiteral("esc\\x1B[31m.txt")},
        {"csi\xc2\x9b"
         "2J.txt",
         "csi_2J.txt", QStringLiteral("csi\\u009B2J.txt")},
        {"del\x7f.txt", "del_.txt", QStringLiteral("del\\x7F.txt")},
        {"bell\a.txt", "bell_.txt", QStringLiteral("bell\\x07.txt")},
    };
    for (const TRow& row : rows)
        WriteFile(server->Home() / row.Remote, row.Remote);
    // One of them fails, to be named in the box.
    fs::create_directory(local.Path / "bell_.txt");
    TTableUi ui = Ui();

    Download(ui, 1);

    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Local);
        if (row.Local != "bell_.txt") {
            EXPECT_EQ(ReadFile(local.Path / row.Local), row.Remote);
        }
        EXPECT_FALSE(fs::exists(local.Path / row.Remote));
        EXPECT_TRUE(std::any_of(ui.LogLines.begin(), ui.LogLines.end(), [&](const QString& line) {
            return line.contains(row.Escaped);
        })) << Lines(ui.LogLines);
    }
    EXPECT_EQ(FailedNames(ui), QStringList{QStringLiteral("bell\\x07.txt")});
    for (const QString& line : ui.LogLines)
        for (const QChar c : line)
            EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                << line.toStdString();
}

namespace {

void AddLogin(FakeFtpServer& script) {
    script.Send("220 Hola.\r\n");
    script.Expect("USER tester").Send("331 Clave, por favor.\r\n");
    script.Expect("PASS secret").Send("230 Dentro.\r\n");
}

} // namespace

// A resume is exact: the server that ignored "REST 4000" and sent the whole file again fails the
// file, and the partial file stays as it was; a partial file that an earlier try of this program
// left (a download cut short) still resumes.
TEST(TransferExactResume, RestIgnoredOrHonoured) {
    struct TRow {
        const char* Name;
        std::string Announce;
        std::size_t From; // the byte the server starts from
        bool Fails;
    };
    const std::string whole = Bytes(10240, 7);
    const std::vector<TRow> rows{
        {"ignored, whole size announced", "150 Aqui va (10240 bytes).\r\n", 0, true},
        {"ignored, rest announced", "150 Aqui va (6240 bytes).\r\n", 0, true},
        {"honoured, whole size announced", "150 Aqui va (10240 bytes).\r\n", 4000, false},
        {"honoured, no size announced", "150 Aqui va.\r\n", 4000, false},
    };
    TLocalFolder local;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EmptyFolder(local.Path);
        TNMFTP ftp;
        TWatchdog watchdog{ftp, std::chrono::seconds(30)};
        int type = 3;
        // The earlier try: the server cut the data short at 4000 bytes and said 226.
        FakeFtpServer script;
        AddLogin(script);
        script.Expect("TYPE I").Send("200 Bien.\r\n").Expect("PORT").Send("200 Bien.\r\n");
        script.Expect("RETR datos.bin").Send("150 Aqui va (10240 bytes).\r\n").DataConnect();
        script.DataWrite(whole.substr(0, 4000)).DataClose().Send("226 Hecho.\r\n");
        script.Expect("PORT").Send("200 Bien.\r\n").Expect("REST 4000").Send("350 Sigo.\r\n");
        script.Expect("RETR datos.bin").Send(row.Announce).DataConnect();
        script.DataWrite(whole.substr(row.From)).DataClose().Send("226 Hecho.\r\n");
        script.Expect("QUIT").Send("221 Adios.\r\n");
        script.Start();
        ftp.Host = "127.0.0.1";
        ftp.Port = script.Port();
        ftp.UserID = "tester";
        ftp.Password = "secret";
        ftp.Connect();
        const TRemoteEntry entry = ExactFileEntry("datos.bin", static_cast<int64_t>(whole.size()));
        {
            TTableUi ui;
            TTransferJob job(ftp, ui, {0, {}, &type});
            job.Download({entry}, {});
            EXPECT_EQ(ui.FailureBoxes.size(), 1);
        }
        TTableUi ui;
        ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Resume); };
        TTransferJob job(ftp, ui, {0, {}, &type});

        job.Download({entry}, {});

        ASSERT_EQ(ui.Questions.size(), 1u);
        EXPECT_EQ(ui.Questions.front().Target.Size, 4000);
        if (row.Fails) {
            EXPECT_EQ(FailedNames(ui), QStringList{QStringLiteral("datos.bin")});
            EXPECT_FALSE(fs::exists(local.Path / "datos.bin"));
            EXPECT_TRUE(ReadFile(local.Path / "datos.bin.part") == whole.substr(0, 4000));
        } else {
            EXPECT_TRUE(ui.FailureBoxes.isEmpty()) << Lines(ui.LogLines);
            EXPECT_TRUE(ReadFile(local.Path / "datos.bin") == whole);
            EXPECT_FALSE(fs::exists(local.Path / "datos.bin.part"));
        }
        ftp.Disconnect();
        EXPECT_TRUE(script.WaitDone());
        EXPECT_EQ(script.Failure(), "");
    }
}
