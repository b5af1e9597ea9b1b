// A transfer job driven without a window against pyftpdlib: the answers to "Archivo existente"
// from a table, both ways, "Si es más nuevo" by dates, resume, and the walk's bound and ways back.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferJobSupport.h"
#include "workspace/transfer/TransferPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

using namespace jobtest;
using vesk::test::PyFtpServer;

namespace {

// The two upload ways differ in what the job is told about the server's folder: UploadListed hands
// it a listing taken beforehand, UploadLookedUp passes a null pointer, so the job has to find out
// by itself what exists there.
enum class TWay { Download, UploadListed, UploadLookedUp };

const char* WayName(TWay way) {
    return way == TWay::Download       ? "download"
           : way == TWay::UploadListed ? "upload, listed"
                                       : "upload, looked up";
}

// One connected session against a real server, with an empty local folder as the process's current
// folder. Tests that loop over ways or rows reuse this connection, so they empty both folders
// themselves before each round and clear `status` where they check the commands sent.
class TransferJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = PyFtpServer::User;
        ftp.Password = PyFtpServer::Password;
        ftp.ParseList = true;
        ftp.ReportLevel = 1; // the commands sent, as the window's log shows them
        // Set before Connect, so that the lines of the login are recorded as well.
        ftp.OnStatus = [this](const std::string& line) { status.push_back(line); };
        ftp.Connect();
    }

    // Source and Target are always opposite sides, which lets one test body prepare and check both
    // directions: for a download the source is the server's home and the target the local folder,
    // for an upload the reverse.
    fs::path Source(TWay way) const { return way == TWay::Download ? server.Home() : local.Path; }
    fs::path Target(TWay way) const { return way == TWay::Download ? local.Path : server.Home(); }

    // Asks the server again at each call, so the entries show the folder as it is now, including
    // files a test has just written into its home.
    std::vector<TRemoteEntry> Listing() {
        ftp.ListRemote();
        return RemoteEntriesOf(*ftp.DirectoryList);
    }

    // The files named, from the side they come from, through a job of `setup`.
    void Run(TWay way, TTableUi& ui, const std::vector<std::string>& names,
             TTransferSetup setup = {}) {
        // The fixture's own `type` is used whatever the caller's setup holds, so the type one run
        // leaves behind is what the next run on the same connection starts from.
        setup.CurrentType = &type;
        TTransferJob job(ftp, ui, setup);
        if (way == TWay::Download) {
            std::vector<TRemoteEntry> files;
            const std::vector<TRemoteEntry> listing = Listing();
            // The result is dereferenced directly, so each name passed for a download must exist
            // in the server's home by now.
            for (const std::string& name : names)
                files.push_back(*FindBytes(listing, name));
            job.Download(files, {});
            return;
        }
        QStringList files;
        for (const std::string& name : names)
            files << QString::fromStdString(name);
        // Kept in a local because the job gets its address, which must stay valid until Upload
        // returns. An empty listing would mean a folder known to be empty, so the looked-up way
        // passes null below and not the address of this empty vector.
        const std::vector<TRemoteEntry> listing =
            way == TWay::UploadListed ? Listing() : std::vector<TRemoteEntry>{};
        job.Upload(files, {}, way == TWay::UploadListed ? &listing : nullptr);
    }

    // Compares whole lines: "REST 123456" is not found by a sent "REST 1234567". It looks at
    // everything recorded since `status` was last cleared.
    bool Sent(const std::string& command) const {
        return std::find(status.begin(), status.end(), command) != status.end();
    }

    TLocalFolder local;
    PyFtpServer server;
    TNMFTP ftp;
    // Declared after `ftp`, whose reference it holds, so it is destroyed first and takes its hook
    // away while the engine still exists. The 60 seconds run from the fixture's construction and
    // cover the whole test, not each wait.
    TWatchdog watchdog{ftp, std::chrono::seconds(60)};
    std::vector<std::string> status;
    // 3 stands for a session whose type has not been set yet; a job updates it through the setup's
    // pointer.
    int type = 3;
};

// One answer with the questions it should lead to and the complete target folder afterwards. Since
// the whole tree is compared, a leftover ".part" file fails the row too.
struct TAnswerRow {
    const char* Name;
    TExistingChoice Choice;
    QStringList Asked;
    std::map<std::string, std::string> After; // the target folder; "A", "B", "N": the sources
};

} // namespace

// Three files: "a.bin" exists as its own first part (resumable), "b.bin" as a larger other file,
// "n.bin" is new.
TEST_F(TransferJobTest, AnswersToExistingTargetsBothWays) {
    const std::string a = Bytes(10000, 1), b = Bytes(3000, 2), n = Bytes(2000, 3);
    // The 4000 old bytes are a true start of the 10000 in `a`, so resuming must give exactly `a`.
    // The 20000 in `oldB` exceed the 3000 of the source, so there is nothing to resume and the
    // file must stay as it was.
    const std::string oldA = a.substr(0, 4000), oldB = Bytes(20000, 9);
    const QStringList both{"a.bin", "b.bin"};
    const QStringList first{"a.bin"};
    using A = TExistingAnswer;
    const std::vector<TAnswerRow> rows{
        {"Sobrescribir", {A::Overwrite, false}, both, {{"a.bin", a}, {"b.bin", b}, {"n.bin", n}}},
        {"Sobrescribir, a todos",
         {A::Overwrite, true},
         first,
         {{"a.bin", a}, {"b.bin", b}, {"n.bin", n}}},
        {"Reanudar, a todos: only where the target is smaller",
         {A::Resume, true},
         first,
         {{"a.bin", a}, {"b.bin", oldB}, {"n.bin", n}}},
        {"Cambiar nombre",
         {A::Rename, false},
         both,
         {{"a.bin", oldA}, {"a (1).bin", a}, {"b.bin", oldB}, {"b (1).bin", b}, {"n.bin", n}}},
        {"Omitir", {A::Skip, false}, both, {{"a.bin", oldA}, {"b.bin", oldB}, {"n.bin", n}}},
        {"Omitir, a todos",
         {A::Skip, true},
         first,
         {{"a.bin", oldA}, {"b.bin", oldB}, {"n.bin", n}}},
        {"Cancelar: nothing after it",
         {A::Cancel, false},
         first,
         {{"a.bin", oldA}, {"b.bin", oldB}}},
    };
    for (const TWay way : {TWay::Download, TWay::UploadListed, TWay::UploadLookedUp}) {
        for (const TAnswerRow& row : rows) {
            SCOPED_TRACE(std::string(WayName(way)) + ": " + row.Name);
            // Removes the contents and keeps the folder itself, which is the process's current
            // folder here and the server's home in the next line.
            EmptyFolder(local.Path);
            EmptyFolder(server.Home());
            WriteFile(Source(way) / "a.bin", a);
            WriteFile(Source(way) / "b.bin", b);
            WriteFile(Source(way) / "n.bin", n);
            WriteFile(Target(way) / "a.bin", oldA);
            WriteFile(Target(way) / "b.bin", oldB);
            TTableUi ui;
            ui.Answer = [&](const TExistingQuestion&) { return row.Choice; };

            Run(way, ui, {"a.bin", "b.bin", "n.bin"});

            EXPECT_EQ(ui.Asked, row.Asked);
            std::map<std::string, std::string> after = Tree(Target(way));
            EXPECT_EQ(after, row.After);
            EXPECT_TRUE(ui.FailureBoxes.isEmpty());
            // Stops the test here, because the remaining rows run over this same connection and
            // would fail for no reason of their own.
            ASSERT_TRUE(ftp.IsConnected);
        }
    }
}

// What the question shows, and where "Reanudar" is offered: binary only, target smaller.
TEST_F(TransferJobTest, QuestionFacts) {
    WriteFile(server.Home() / "a.bin", Bytes(10000, 1));
    WriteFile(local.Path / "a.bin", Bytes(4000, 1));
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "binary" : "ASCII");
        // The table's default answer is "Cancelar", so the first round leaves the 4000-byte target
        // alone and the ASCII round meets the same sizes. That makes the mode the one thing that
        // can change ResumeAllowed.
        TTableUi ui;
        TTransferSetup setup;
        setup.Mode = mode;
        Run(TWay::Download, ui, {"a.bin"}, setup);
        ASSERT_EQ(ui.Questions.size(), 1u);
        const TExistingQuestion& question = ui.Questions.front();
        EXPECT_EQ(question.Name, QStringLiteral("a.bin"));
        EXPECT_FALSE(question.Upload);
        EXPECT_EQ(question.Source.Size, 10000);
        EXPECT_EQ(question.Target.Size, 4000);
        EXPECT_FALSE(question.Source.Date.isEmpty());
        EXPECT_FALSE(question.Target.Date.isEmpty());
        EXPECT_EQ(question.ResumeAllowed, mode == 0);
    }
}

// "Si es más nuevo" by the dates both sides give (the server's by "MDTM").
TEST_F(TransferJobTest, IfNewerByDates) {
    const std::time_t base = 1700000000;
    struct TRow {
        const char* Name;
        std::time_t SourceTime;
        bool Replaced;
    };
    // The target always has the time `base`. Equal times count as not newer, so the last row keeps
    // the old file.
    const std::vector<TRow> rows{{"source newer by an hour", base + 3600, true},
                                 {"source older by an hour", base - 3600, false},
                                 {"the same second", base, false}};
    for (const TWay way : {TWay::Download, TWay::UploadListed}) {
        for (const TRow& row : rows) {
            SCOPED_TRACE(std::string(WayName(way)) + ": " + row.Name);
            EmptyFolder(local.Path);
            EmptyFolder(server.Home());
            // The contents differ in length, 15 bytes against 5, so a decision by size would
            // replace the target in all three rows. The two rows that keep "viejo" show that the
            // dates decided.
            WriteFile(Source(way) / "f.txt", "nuevo contenido");
            WriteFile(Target(way) / "f.txt", "viejo");
            // The times are set after both files are written, since writing would move them to the
            // present.
            const utimbuf sourceTimes{row.SourceTime, row.SourceTime};
            const utimbuf targetTimes{base, base};
            ASSERT_EQ(::utime((Source(way) / "f.txt").c_str(), &sourceTimes), 0);
            ASSERT_EQ(::utime((Target(way) / "f.txt").c_str(), &targetTimes), 0);
            TTableUi ui;
            ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::IfNewer); };

            Run(way, ui, {"f.txt"});

            EXPECT_EQ(ui.Asked, QStringList{"f.txt"});
            EXPECT_EQ(ReadFile(Target(way) / "f.txt"), row.Replaced ? "nuevo contenido" : "viejo");
        }
    }
}

// A transfer cut in the middle goes on from where the target ends, with "REST" on the wire.
TEST_F(TransferJobTest, ResumeBothWays) {
    const std::string whole = Bytes(300000, 5);
    for (const TWay way : {TWay::Download, TWay::UploadListed}) {
        SCOPED_TRACE(WayName(way));
        EmptyFolder(local.Path);
        EmptyFolder(server.Home());
        // Without this, the "REST 123456" of the download round would still be found in the upload
        // round and hide a resume that was never sent.
        status.clear();
        WriteFile(Source(way) / "grande.bin", whole);
        // A download left its ".part"; an upload left the start of the file on the server.
        if (way == TWay::Download)
            WriteEarlierPartial(Target(way), "grande.bin", whole.substr(0, 123456));
        else
            WriteFile(Target(way) / "grande.bin", whole.substr(0, 123456));
        TTableUi ui;
        ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::Resume); };

        Run(way, ui, {"grande.bin"});

        // The question is expected in the download round as well, where "grande.bin" itself does
        // not exist and the ".part" file alone stands for the earlier try.
        ASSERT_EQ(ui.Questions.size(), 1u);
        EXPECT_TRUE(ui.Questions.front().ResumeAllowed);
        EXPECT_TRUE(Sent("REST 123456"));
        // The first 123456 bytes were in place and the other 176544 must follow at the right
        // offset; a restart at a wrong position would change the bytes or the length.
        EXPECT_TRUE(ReadFile(Target(way) / "grande.bin") == whole);
        EXPECT_FALSE(fs::exists(Target(way) / "grande.bin.part"));
        EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    }
}

// A local file that cannot be created is named in the report; the next file still comes.
TEST_F(TransferJobTest, LocalFileThatCannotBeCreated) {
    // Linux file systems commonly limit one name to 255 bytes, so creating a file with this name
    // fails. "carpeta" fails for another reason: a local folder already has that name.
    const std::string longName(5000, 'n');
    WriteFile(server.Home() / "carpeta", "un archivo en el servidor");
    WriteFile(server.Home() / "bien.txt", "bien");
    fs::create_directory(local.Path / "carpeta");
    TTableUi ui;
    // Built directly and not through Run, because the long name does not exist on the server and
    // could not be looked up in a listing.
    TTransferJob job(ftp, ui, {0, {}, &type});

    job.Download({FileEntry("carpeta", 25), FileEntry(longName, 10), FileEntry("bien.txt", 4)}, {});

    ASSERT_EQ(ui.FailureBoxes.size(), 1);
    const QList<TTransferFailure>& failures = ui.FailureBoxes.front();
    // Both failures arrive together in one report, in the order of the selection.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0].Name, QStringLiteral("carpeta"));
    EXPECT_EQ(failures[1].Name, QString::fromStdString(longName));
    for (const TTransferFailure& failure : failures)
        EXPECT_FALSE(failure.Reason.isEmpty());
    EXPECT_TRUE(fs::is_directory(local.Path / "carpeta"));
    EXPECT_EQ(ReadFile(local.Path / "bien.txt"), "bien");
    // A folder in the way of a file is a failure, not an existing target to ask about.
    EXPECT_TRUE(ui.Asked.isEmpty());
}

// A folder tree goes 64 levels deep and no further, both ways.
TEST_F(TransferJobTest, SixtyFourLevels) {
    // "arbol" is level 1 and the loop adds "n2" to "n66", two levels more than the walk may enter.
    fs::path deep = "arbol";
    for (int level = 2; level <= MaxTreeDepth + 2; ++level)
        deep /= "n" + std::to_string(level);
    for (const TWay way : {TWay::UploadLookedUp, TWay::Download}) {
        SCOPED_TRACE(WayName(way));
        EmptyFolder(local.Path);
        EmptyFolder(server.Home());
        fs::create_directories(Source(way) / deep);
        TTableUi ui;
        TTransferJob job(ftp, ui, {0, {}, &type});
        if (way == TWay::Download)
            job.Download({}, {FolderEntry("arbol")});
        else
            job.Upload({}, {QStringLiteral("arbol")}, nullptr);

        // Dropping "n66" and "n65" leaves the path whose last folder is at level 64, the deepest
        // that may be copied.
        const fs::path level64 = deep.parent_path().parent_path();
        EXPECT_TRUE(fs::is_directory(Target(way) / level64));
        EXPECT_FALSE(fs::exists(Target(way) / level64 / "n65"));
        EXPECT_TRUE(ui.LogLines.contains(LevelBoundText(QStringLiteral("n65"))))
            << ui.LogLines.join(QLatin1Char('\n')).toStdString();
        // The walk changes the current folder on both sides as it goes down, so both must be back
        // where they began even though the bound cut it short.
        EXPECT_EQ(fs::current_path(), local.Path);
        EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    }
}

// Modification times: a fetched file gets the server's (from the machine listing, or "MDTM"
// where the listing gives only a local date), a sent file keeps its own ("MFMT"); neither when
// the profile turns it off.
TEST_F(TransferJobTest, ModificationTimesKeptBothWays) {
    struct TRow {
        const char* Name;
        bool Keep;
        bool MachineListings;
    };
    const std::time_t christmas2001 = 1009238400; // 2001-12-25 00:00:00 UTC
    // Sets the access and the modification time alike. The lambda returns nothing because
    // ASSERT_EQ leaves its function with a plain return.
    const auto setTime = [](const fs::path& path, std::time_t utc) {
        const timespec times[2] = {{utc, 0}, {utc, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    };
    // Gives -1 for a file that cannot be examined, which matches neither of the expected dates.
    const auto timeOf = [](const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : std::time_t{-1};
    };
    for (const TRow& row : {TRow{"kept, machine listing", true, true},
                            TRow{"kept, MDTM", true, false}, TRow{"not kept", false, true}}) {
        SCOPED_TRACE(row.Name);
        EmptyFolder(local.Path);
        EmptyFolder(server.Home());
        // An "MFMT" left from an earlier row would make the "not kept" row fail.
        status.clear();
        ftp.MachineListings = row.MachineListings;
        WriteFile(server.Home() / "bajada.txt", "del servidor");
        setTime(server.Home() / "bajada.txt", christmas2001);
        WriteFile(local.Path / "subida.txt", "del disco");
        // One hour after the fetched file, so the two dates cannot be mistaken for each other:
        // 01:00:00 UTC on that day, written "20011225010000" in the command checked below.
        setTime(local.Path / "subida.txt", christmas2001 + 3600);
        TTableUi ui;
        TTransferSetup setup;
        setup.KeepDates = row.Keep;

        Run(TWay::Download, ui, {"bajada.txt"}, setup);
        Run(TWay::UploadListed, ui, {"subida.txt"}, setup);

        EXPECT_EQ(ReadFile(local.Path / "bajada.txt"), "del servidor");
        EXPECT_EQ(ReadFile(server.Home() / "subida.txt"), "del disco");
        // Compared with `Keep` so that the row with dates turned off also requires the time to
        // differ: that file must carry the time of its writing, not the source's.
        EXPECT_EQ(timeOf(local.Path / "bajada.txt") == christmas2001, row.Keep);
        EXPECT_EQ(timeOf(server.Home() / "subida.txt") == christmas2001 + 3600, row.Keep);
        EXPECT_EQ(Sent("MFMT 20011225010000 subida.txt"), row.Keep);
        EXPECT_TRUE(ui.FailureBoxes.isEmpty());
    }
}

// The command's figures: a folder tree's files add to the total as the walk reaches them, and
// the bytes done end at the total.
TEST_F(TransferJobTest, CommandBytesGrowThroughATree) {
    for (const TWay way : {TWay::UploadLookedUp, TWay::Download}) {
        SCOPED_TRACE(WayName(way));
        EmptyFolder(local.Path);
        EmptyFolder(server.Home());
        WriteFile(Source(way) / "a.bin", std::string(1000, 'a'));
        WriteFile(Source(way) / "arbol" / "b.bin", std::string(2000, 'b'));
        WriteFile(Source(way) / "arbol" / "sub" / "c.bin", std::string(3000, 'c'));
        TTableUi ui;
        TTransferJob job(ftp, ui, {0, {}, &type});
        // The temporary listing lives until the end of this statement, so the entry found in it
        // can still be copied into the argument.
        if (way == TWay::Download)
            job.Download({*FindBytes(Listing(), "a.bin")}, {FolderEntry("arbol")});
        else
            job.Upload({QStringLiteral("a.bin")}, {QStringLiteral("arbol")}, nullptr);

        ASSERT_FALSE(ui.Command.empty());
        std::vector<int64_t> totals;
        int64_t done = 0;
        int finished = 0;
        // Collects each total once as it changes and checks that neither the bytes done nor the
        // files finished ever go back or pass their totals.
        for (const auto& figures : ui.Command) {
            if (totals.empty() || totals.back() != figures.Total)
                totals.push_back(figures.Total);
            EXPECT_GE(figures.Done, done);
            EXPECT_LE(figures.Done, figures.Total);
            EXPECT_GE(figures.Finished, finished);
            EXPECT_LE(figures.Finished, figures.Files);
            // A file ended by the command's one session names it.
            EXPECT_EQ(figures.EndedBy, figures.Finished > finished ? 1 : 0);
            done = figures.Done;
            finished = figures.Finished;
        }
        // "a.bin" gives 1000 at the start, entering "arbol" adds 2000 and entering "sub" adds
        // 3000. A total of 6000 from the outset would mean the tree had been counted ahead of the
        // walk.
        EXPECT_EQ(totals, (std::vector<int64_t>{1000, 3000, 6000}));
        EXPECT_EQ(ui.Command.back().Files, 3);
        EXPECT_EQ(ui.Command.back().Finished, 3);
        EXPECT_EQ(ui.Command.back().Done, 6000);
    }
}

// A file the listing gives no size for makes the command's total unknown from then on.
TEST_F(TransferJobTest, CommandBytesOfAFileOfUnknownSize) {
    WriteFile(server.Home() / "a.bin", std::string(1000, 'a'));
    WriteFile(server.Home() / "b.bin", std::string(2000, 'b'));
    const std::vector<TRemoteEntry> listing = Listing();
    TRemoteEntry unknown = *FindBytes(listing, "a.bin");
    // Changed in a copy, so only the entry handed to the job lacks its size; the file on the
    // server still has 1000 bytes.
    unknown.Size = -1;
    TTableUi ui;
    TTransferJob job(ftp, ui, {0, {}, &type});
    job.Download({unknown, *FindBytes(listing, "b.bin")}, {});

    ASSERT_FALSE(ui.Command.empty());
    // The unknown file comes first, so no figure may show a total, and the known 2000 bytes of
    // "b.bin" must not bring one back.
    for (const auto& figures : ui.Command)
        EXPECT_EQ(figures.Total, -1);
    // An unknown size affects the figures, not the transfer: the file must still arrive whole.
    EXPECT_EQ(ReadFile(local.Path / "a.bin"), std::string(1000, 'a'));
}
