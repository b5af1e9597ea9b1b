// Remote names as bytes against a scripted server: a name in Latin-1 listed, fetched, renamed and
// deleted with the exact bytes the server sent; typed names written per the character set and
// the server's "UTF8"; machine listings chosen by the features, with their bounds.

#include "engine/FTPReply.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

#include <algorithm>

using vesk::test::FakeFtpServer;
using vesk::test::ReadFile;

namespace {

// Both replies list MLST, so a parsed listing can go out as MLSD. Only the second lists UTF8,
// which Login searches for to decide whether to script "OPTS UTF8 ON".
const std::string FeaturesWithoutUtf8 = "211-Features:\r\n"
                                        " MDTM\r\n"
                                        " MLST type*;size*;modify*;\r\n"
                                        " SIZE\r\n"
                                        "211 End\r\n";
const std::string FeaturesWithUtf8 = "211-Features:\r\n"
                                     " MLST type*;size*;modify*;\r\n"
                                     " UTF8\r\n"
                                     "211 End\r\n";

// The client's lines with the varying "PORT" arguments cut off.
std::vector<std::string> Transcript(const FakeFtpServer& server) {
    std::vector<std::string> lines = server.Lines();
    for (std::string& line : lines) {
        if (line.starts_with("PORT "))
            line = "PORT";
    }
    return lines;
}

// Tests use the fixture in a fixed order: Login queues the greeting and login, the test queues its
// own exchanges, and Run adds QUIT, starts the server and performs the operation. Steps must be
// queued before Run, since it starts the script.
class EngineNames : public testing::Test {
protected:
    // FEAT is answered from the text given to Features rather than by an Expect step, yet it still
    // appears in the transcript. When that text lacks UTF8, utf8Accepted has no effect.
    void Login(const std::string& features, bool utf8Accepted) {
        AttachToScriptedServer(ftp, server.Port(), 2, record);
        server.Features(features);
        server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
        if (features.find("UTF8") != std::string::npos)
            server.Expect("OPTS UTF8 ON")
                .Send(utf8Accepted ? "200 Always in UTF8 mode\r\n" : "501 Invalid argument\r\n");
    }

    // An ASSERT failing inside operation returns from the lambda alone, so Disconnect still sends
    // the QUIT the script waits for.
    void Run(const std::function<void()>& operation) {
        server.Expect("QUIT").Send("221 Bye\r\n").Start();
        ftp.Connect();
        operation();
        ftp.Disconnect();
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder folder;
};

struct TypedRow {
    const char* label;
    TCharset set;
    bool utf8Announced;
    std::string rnto; // the typed name "té€.txt" as sent
};

void PrintTo(const TypedRow& row, std::ostream* os) {
    *os << row.label;
}

// EngineNames is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EngineNamesTyped : public EngineNames, public testing::WithParamInterface<TypedRow> {};

TEST_P(EngineNamesTyped, ListedNamesGoBackAsTheirBytesAndTypedNamesInTheSet) {
    const TypedRow& row = GetParam();
    ftp.NameCharset = row.set;
    ftp.ParseList = true;
    // The false means that a server announcing UTF8 still answers the option with 501 in these
    // rows.
    Login(row.utf8Announced ? FeaturesWithUtf8 : FeaturesWithoutUtf8, false);
    server.Expect("PORT").Send("200 ok\r\n").Expect("MLSD").Send("150 Here\r\n");
    // The names are Latin-1 bytes: E9 is é and F1 is ñ. Neither name is valid UTF-8, so
    // re-encoding one on its way back would change the bytes the script expects.
    server
        .DataSend("type=file;size=5;modify=20240501130405; caf\xE9.txt\r\n"
                  "type=dir;modify=20240501130405; ni\xF1os\r\n"
                  "type=file;size=1;modify=20240501130405; a\xF1o.txt\r\n")
        .Send("226 Done\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR caf\xE9.txt");
    server.Send("150 Here\r\n").DataSend("12345").Send("226 Done\r\n");
    server.Expect("RNFR caf\xE9.txt").Send("350 Go on\r\n");
    // RNTO is expected without its argument because the name differs per row; its exact bytes are
    // compared through the transcript at the end.
    server.Expect("RNTO").Send("250 Renamed\r\n");
    server.Expect("DELE a\xF1o.txt").Send("250 Deleted\r\n");
    server.Expect("CWD ni\xF1os").Send("250 Here\r\n");

    Run([&] {
        ftp.ListRemote();
        ASSERT_NE(ftp.DirectoryList, nullptr);
        // A copy, so the names stay usable whatever the later commands do to DirectoryList.
        const auto names = ftp.DirectoryList->Names;
        ASSERT_EQ(names.size(), 3u);
        // ShownName gives UTF-8 for display and local paths, here E9 turned into C3 A9. Commands
        // to the server take names[0] itself, with its original byte.
        EXPECT_EQ(ftp.ShownName(names[0]), "caf\xC3\xA9.txt");
        EXPECT_EQ(ftp.ShownName(names[1]), "ni\xC3\xB1os");
        const auto local = folder.Path / ftp.ShownName(names[0]);
        // The listing's exact size spares the server a "SIZE".
        TTransferOptions options;
        // Facts runs parallel to Names, so entry 0 is the café file with size 5.
        options.KnownSize = ftp.DirectoryList->Facts[0].Size;
        ftp.RetrieveFile(names[0], local.string(), options);
        EXPECT_EQ(ReadFile(folder.Path / "caf\xC3\xA9.txt"), "12345");
        // The second argument is the name being replaced, and its encoding steers the new one. The
        // typed é€ is C3 A9 E2 82 AC in UTF-8 and goes out as E9 A4 in Latin-9 or E9 80 in
        // Windows-1252.
        ftp.RenameRemote(names[0], ftp.TypedName("t\xC3\xA9\xE2\x82\xAC.txt", names[0]));
        ftp.DeleteRemote(names[2]);
        ftp.ChangeRemoteDir(names[1]);
    });

    // The whole transcript is compared, so an extra command such as SIZE fails the test as surely
    // as a wrong byte in a name.
    std::vector<std::string> expected = {"USER tester", "FEAT"};
    if (row.utf8Announced)
        expected.push_back("OPTS UTF8 ON");
    for (const char* line : {"PORT", "MLSD", "PORT", "RETR caf\xE9.txt", "RNFR caf\xE9.txt"})
        expected.push_back(line);
    expected.push_back("RNTO " + row.rnto);
    for (const char* line : {"DELE a\xF1o.txt", "CWD ni\xF1os", "QUIT"})
        expected.push_back(line);
    EXPECT_EQ(Transcript(server), expected);
}

// The euro sign tells the sets apart: it is 80 in Windows-1252, A4 in Latin-9, and absent from
// Latin-1. The auto and UTF-8 rows both expect 80, so Windows-1252 is what they fall back to
// beside a Latin-1 name.
INSTANTIATE_TEST_SUITE_P(
    Sets, EngineNamesTyped,
    // The renamed name is Latin-1: the new one goes out in a single-byte set whatever the
    // profile and the server say, or the folder would hold two encodings.
    testing::Values(TypedRow{"auto", TCharset::Auto, false, "t\xE9\x80.txt"},
                    TypedRow{"latin9", TCharset::Latin9, false, "t\xE9\xA4.txt"},
                    TypedRow{"windows1252", TCharset::Windows1252, false, "t\xE9\x80.txt"},
                    TypedRow{"latin9_on_a_server_that_speaks_utf8", TCharset::Latin9, true,
                             "t\xE9\xA4.txt"},
                    TypedRow{"utf8_chosen_on_a_server_that_speaks_utf8", TCharset::Utf8, true,
                             "t\xE9\x80.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

struct NewNameRow {
    const char* label;
    std::string listing; // machine listing lines of the folder
    TCharset set;
    std::string mkd;  // "año" as sent
    std::string stor; // "té.txt" as sent
};

void PrintTo(const NewNameRow& row, std::ostream* os) {
    *os << row.label;
}

class EngineNewNames : public EngineNames, public testing::WithParamInterface<NewNameRow> {};

// A server that announces "UTF8" and lists Latin-1 names (what a server passing the disk's bytes
// through does): a new folder and an uploaded file join the folder in its encoding.
TEST_P(EngineNewNames, NewFolderAndUploadGoOutInTheFoldersSet) {
    const NewNameRow& row = GetParam();
    ftp.NameCharset = row.set;
    ftp.ParseList = true;
    // The local name is in UTF-8 in every row; only the name sent to the server changes with the
    // folder.
    const auto local = folder.Path / "t\xC3\xA9.txt";
    vesk::test::WriteFile(local, "hola");
    Login(FeaturesWithUtf8, true);
    server.Expect("PORT").Send("200 ok\r\n").Expect("MLSD").Send("150 Here\r\n");
    server.DataSend(row.listing).Send("226 Done\r\n");
    server.Expect("MKD " + row.mkd).Send("257 Made\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("STOR " + row.stor).Send("150 Go\r\n");
    server.DataReceive().Send("226 Done\r\n");

    Run([&] {
        ftp.ListRemote();
        // With no old name to follow, TypedName goes by the folder's listed names, so ListRemote
        // has to run first.
        ftp.MakeRemoteDir(ftp.TypedName("a\xC3\xB1o"));
        // The remote name is passed separately from the local path, so the file is opened under
        // its UTF-8 name and stored under the folder's encoding.
        ftp.StoreFile(local.string(), ftp.TypedName(local.filename().string()));
    });
    EXPECT_EQ(server.DataReceived(), "hola");
    const auto lines = Transcript(server);
    // Looks for the complete line, because an Expect step can match on less than that, as the bare
    // "PORT" steps show.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MKD " + row.mkd), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "STOR " + row.stor), lines.end());
}

// The listed names outweigh the profile: Latin-1 names give "a\xF1o" even with UTF-8 chosen, and a
// UTF-8 name gives "a\xC3\xB1o" even with Latin-1 chosen. Plain ASCII names such as a.txt decide
// nothing. In the first row the literal is split after \xED because the "a" that follows is a hex
// digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Folders, EngineNewNames,
    testing::Values(
        NewNameRow{"latin1_folder_auto",
                   "type=file;size=1; caf\xE9.txt\r\ntype=dir; d\xED"
                   "as\r\ntype=file;size=1; a.txt\r\n",
                   TCharset::Auto, "a\xF1o", "t\xE9.txt"},
        NewNameRow{"latin1_folder_utf8_chosen", "type=file;size=1; caf\xE9.txt\r\n", TCharset::Utf8,
                   "a\xF1o", "t\xE9.txt"},
        NewNameRow{"utf8_folder_latin1_chosen", "type=file;size=1; caf\xC3\xA9.txt\r\n",
                   TCharset::Latin1, "a\xC3\xB1o", "t\xC3\xA9.txt"},
        NewNameRow{"ascii_folder_auto", "type=file;size=1; a.txt\r\n", TCharset::Auto, "a\xC3\xB1o",
                   "t\xC3\xA9.txt"},
        // One of each: the profile's choice decides; on a server that speaks UTF-8 that is UTF-8.
        NewNameRow{"mixed_folder_tie",
                   "type=file;size=1; caf\xE9\r\ntype=file;size=1; caf\xC3\xA9\r\n",
                   TCharset::Latin1, "a\xC3\xB1o", "t\xC3\xA9.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineNames, ANameTheSetCannotWriteIsRefusedBeforeAnythingIsSent) {
    ftp.NameCharset = TCharset::Latin1;
    Login(FeaturesWithoutUtf8, false);
    Run([&] {
        EXPECT_EQ(ftp.TypedName("t\xC3\xA9.txt"), "t\xE9.txt");
        // E2 82 AC is the euro sign, which has no byte in Latin-1. The error has to come before
        // any MKD is written, and the script has no step for one.
        EXPECT_THROW(ftp.MakeRemoteDir(ftp.TypedName("\xE2\x82\xAC")), ECharsetError);
    });
    EXPECT_EQ(Transcript(server), (std::vector<std::string>{"USER tester", "FEAT", "QUIT"}));
}

// The 501 must be consumed as the option's own reply; if it were left unread, PWD would get it in
// place of the 257.
TEST_F(EngineNames, ARefusedUtf8OptionLeavesTheSessionUsable) {
    Login(FeaturesWithUtf8, false);
    server.Expect("PWD").Send("257 \"/\"\r\n");
    Run([&] { EXPECT_EQ(ftp.CurrentRemoteDir(), "/"); });
    // Server replies are recorded with their CRLF, so the line end is part of the comparison.
    EXPECT_TRUE(record.HasStatus("501 Invalid argument\r\n"));
    EXPECT_EQ(Transcript(server),
              (std::vector<std::string>{"USER tester", "FEAT", "OPTS UTF8 ON", "PWD", "QUIT"}));
}

// One combination of the server's features and the two client settings, with the listing command
// it must lead to.
struct ChoiceRow {
    const char* label;
    std::string features;
    bool parseList;
    bool machineListings;
    std::string command;
};

void PrintTo(const ChoiceRow& row, std::ostream* os) {
    *os << row.label;
}

class EngineListingChoice : public EngineNames, public testing::WithParamInterface<ChoiceRow> {};

// MLSD is sent when three things hold together: the features list MLST, ParseList is on and
// MachineListings is on. If one is missing, the engine sends LIST.
TEST_P(EngineListingChoice, MachineListingWhereTheFeaturesListMlst) {
    const ChoiceRow& row = GetParam();
    ftp.ParseList = row.parseList;
    ftp.MachineListings = row.machineListings;
    // Lets the LIST rows be read as Unix lines without a SYST, for which the script has no step.
    ftp.Vendor = NMOS_UNIX;
    Login(row.features, true);
    // The server has to answer in the format of the command it expects, so the row's command also
    // selects the data below.
    const bool machine = row.command == "MLSD";
    server.Expect("PORT").Send("200 ok\r\n").Expect(row.command).Send("150 Here\r\n");
    // Both forms describe the same entry, a 2-byte file whose name contains a space, so the checks
    // on name and size serve either command.
    server
        .DataSend(machine ? "type=file;size=2;modify=20240501130405; my file\r\n"
                          : "-rw-r--r-- 1 o g 2 May 1 13:04 my file\r\n")
        .Send("226 Done\r\n");
    Run([&] {
        ftp.ListRemote();
        // Without parsing, the command sent is all there is to check.
        if (!row.parseList)
            return;
        ASSERT_NE(ftp.DirectoryList, nullptr);
        EXPECT_EQ(ftp.DirectoryList->Names, std::vector<std::string>{"my file"});
        ASSERT_EQ(ftp.DirectoryList->Facts.size(), 1u);
        // The LIST line shows a date too, but HasModified is expected just for the machine listing
        // with its full timestamp.
        EXPECT_EQ(ftp.DirectoryList->Facts[0].HasModified, machine);
        EXPECT_EQ(ftp.DirectoryList->Facts[0].Size, 2);
    });

    const auto lines = Transcript(server);
    // Exactly one, so a second attempt with the same command would fail the test.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), row.command), 1);
}

// A bare MLST line without any facts is enough to choose MLSD. A 502 to FEAT counts as no features
// and leads to LIST, and the last two rows switch off one client setting each while the server
// still offers MLST.
INSTANTIATE_TEST_SUITE_P(
    Features, EngineListingChoice,
    testing::Values(
        ChoiceRow{"mlst_listed", FeaturesWithoutUtf8, true, true, "MLSD"},
        ChoiceRow{"mlst_listed_alone", "211-Features:\r\n MLST\r\n211 End\r\n", true, true, "MLSD"},
        ChoiceRow{"features_without_mlst",
                  "211-Features:\r\n MDTM\r\n SIZE\r\n UTF8\r\n211 End\r\n", true, true, "LIST"},
        ChoiceRow{"no_features", "502 Command not implemented\r\n", true, true, "LIST"},
        ChoiceRow{"machine_listings_turned_off", FeaturesWithoutUtf8, true, false, "LIST"},
        ChoiceRow{"raw_lines_only", FeaturesWithoutUtf8, false, true, "LIST"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineNames, UnreadableMachineEntriesAreSkippedWithOneLogLine) {
    ftp.ParseList = true;
    Login(FeaturesWithoutUtf8, true);
    // A line whose content (CR included) is exactly the bound, and one a byte past it.
    const std::string head = "type=file;size=1; ";
    // The head is 18 bytes, so 18 + (bound - 19) letters + 1 for the CR gives exactly the bound.
    // The next line has one letter more and ends up a single byte over.
    const std::string atBound = head + std::string(MaxReplyLineBytes - head.size() - 1, 'a');
    const std::string pastBound = head + std::string(MaxReplyLineBytes - head.size(), 'b');
    server.Expect("PORT").Send("200 ok\r\n").Expect("MLSD").Send("150 Here\r\n");
    // Four entries are skipped: the line past the bound, the modify value with just a year, the
    // entry without a name, and the 20-digit size, which exceeds 64 bits. The cdir entry is left
    // out of the names but not counted as skipped.
    server
        .DataSend("type=file;size=3; first\r\n" + atBound + "\r\n" + pastBound + "\r\n" +
                  "type=file;modify=2024; bad time\r\n"
                  "type=file;size=3;\r\n"
                  "type=file;size=99999999999999999999; huge\r\n"
                  "type=cdir; .\r\n"
                  "type=file;size=4; last\r\n")
        .Send("226 Done\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("MLSD").Send("150 Here\r\n");
    server.DataSend("type=file;size=3; again\r\n").Send("226 Done\r\n");
    Run([&] {
        ftp.ListRemote();
        ASSERT_NE(ftp.DirectoryList, nullptr);
        // A reference into DirectoryList, so it must not be used after the second ListRemote
        // below, which fills the list anew.
        const auto& names = ftp.DirectoryList->Names;
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], "first");
        // The line at the bound keeps its name whole, with nothing cut from the end.
        EXPECT_EQ(names[1], atBound.substr(head.size()));
        EXPECT_EQ(names[2], "last");
        EXPECT_EQ(ftp.DirectoryList->Skipped, 4);
        // Counts over the whole Status record, which is not cleared between the two listings.
        const auto skippedLines = [&] {
            return std::count_if(record.Status.begin(), record.Status.end(),
                                 [](const std::string& s) { return s.starts_with("Listado:"); });
        };
        EXPECT_EQ(skippedLines(), 1);
        EXPECT_TRUE(record.HasStatus("Listado: se omiten 4 entradas que no se pueden leer"));
        ftp.ListRemote();
        EXPECT_EQ(ftp.DirectoryList->Names, std::vector<std::string>{"again"});
        // Still 1 from the first listing; a message for the second would make it 2.
        EXPECT_EQ(skippedLines(), 1) << "a clean listing says nothing";
    });
}

} // namespace
