// Names as text the user reads: controls escaped, direction controls shown, right-to-left names
// isolated, everything else exactly as it is.

#include "workspace/window/NameText.h"
#include "workspace/transfer/TransferPaths.h"
#include "workspace/transfer/TransferReport.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

const QString Fsi = QString(QChar(0x2068));
const QString Pdi = QString(QChar(0x2069));

struct TNameRow {
    const char* Label;
    QString Name;
    QString Escaped;
    QString Isolated;
};

void PrintTo(const TNameRow& row, std::ostream* os) {
    *os << row.Label;
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const TNameRow NameRows[] = {
    {"plain", U("informe final.txt"), U("informe final.txt"), U("informe final.txt")},
    {"accents_and_euro", U("café €.txt"), U("café €.txt"), U("café €.txt")},
    {"right_to_left_override", U("evil\u202Etxt.exe"), U("evil\\u202Etxt.exe"),
     U("evil\\u202Etxt.exe")},
    {"left_to_right_override_and_embeddings", U("a\u202Db\u202Ac\u202Bd\u202Ce"),
     U("a\\u202Db\\u202Ac\\u202Bd\\u202Ce"), U("a\\u202Db\\u202Ac\\u202Bd\\u202Ce")},
    {"isolates", U("x\u2066y\u2067z\u2068w\u2069"), U("x\\u2066y\\u2067z\\u2068w\\u2069"),
     U("x\\u2066y\\u2067z\\u2068w\\u2069")},
    {"marks", U("a\u200Fb\u200Ec\u061C"), U("a\\u200Fb\\u200Ec\\u061C"),
     U("a\\u200Fb\\u200Ec\\u061C")},
    {"carriage_return_and_line_feed", U("a\rb\nc.txt"), U("a\\x0Db\\x0Ac.txt"),
     U("a\\x0Db\\x0Ac.txt")},
    {"terminal_escape_and_soh", U("\x1B[31mrojo\x01"), U("\\x1B[31mrojo\\x01"),
     U("\\x1B[31mrojo\\x01")},
    {"tab_del_and_c1", U("a\tb\x7F\u009Bc"), U("a\\x09b\\x7F\\u009Bc"), U("a\\x09b\\x7F\\u009Bc")},
    {"hebrew_name_isolated", U("שלום.txt"), U("שלום.txt"), Fsi + U("שלום.txt") + Pdi},
    {"arabic_digits_isolated", U("a\u0661\u0662"), U("a\u0661\u0662"),
     Fsi + U("a\u0661\u0662") + Pdi},
    {"hebrew_with_override", U("\u05D0\u202Eb"), U("\u05D0\\u202Eb"),
     Fsi + U("\u05D0\\u202Eb") + Pdi},
    {"emoji_kept", U("a\U0001F600"), U("a\U0001F600"), U("a\U0001F600")},
    {"markup_is_text", U("<b>x</b>"), U("<b>x</b>"), U("<b>x</b>")},
    {"backslash_kept", U("a\\b"), U("a\\b"), U("a\\b")},
    {"empty", QString(), QString(), QString()},
};

class NameText : public testing::TestWithParam<TNameRow> {};

TEST_P(NameText, EscapedAndIsolated) {
    const TNameRow& row = GetParam();
    EXPECT_EQ(EscapedName(row.Name).toStdString(), row.Escaped.toStdString());
    EXPECT_EQ(IsolatedName(row.Name).toStdString(), row.Isolated.toStdString());
    // The failure box and the log name a remote file the same way.
    EXPECT_EQ(EscapedRemoteName(row.Name).toStdString(), row.Escaped.toStdString());
    // Nothing shown can break a line or turn the text around it.
    for (const QChar c : IsolatedName(row.Name)) {
        const char16_t code = c.unicode();
        EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code <= 0x9F)) << int(code);
        EXPECT_FALSE(code >= 0x202A && code <= 0x202E) << int(code);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NameText, testing::ValuesIn(NameRows),
                         [](const auto& info) { return std::string(info.param.Label); });

// A name isolated by itself stays between one pair of marks: the escapes leave no open isolate
// that the mark at its end could close early.
TEST(NameTextIsolation, AnEscapedIsolateCannotCloseTheOuterOne) {
    const QString shown = IsolatedName(U("\u05D0\u2069 \u202E"));
    EXPECT_EQ(shown.count(QChar(0x2068)), 1);
    EXPECT_EQ(shown.count(QChar(0x2069)), 1);
    EXPECT_TRUE(shown.startsWith(Fsi));
    EXPECT_TRUE(shown.endsWith(Pdi));
}

// A failed file's name cannot add lines to the failure box, nor can the reason given for it.
TEST(NameTextReport, ANameCannotForgeLinesInTheFailureBox) {
    const QString forged = U("a.txt\rb.txt: Permiso denegado\nc\u202Etxt.exe");
    const QString text = FailureReportText({TTransferFailure{forged, U("550 No.\r\nfalso: bien")},
                                            TTransferFailure{U("d.txt"), U("X")}});
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(
        lines[1].toStdString(),
        U("a.txt\\x0Db.txt: Permiso denegado\\x0Ac\\u202Etxt.exe: 550 No.\\x0D\\x0Afalso: bien")
            .toStdString());
    EXPECT_EQ(lines[2].toStdString(), "d.txt: X");
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    const QString lost = SessionLostText(forged, U("Conexión cerrada"));
    EXPECT_EQ(lost.count(QLatin1Char('\n')), 1) << lost.toStdString();
}

} // namespace
