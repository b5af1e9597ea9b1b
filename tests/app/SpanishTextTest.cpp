// Every text the program shows is written in correct Spanish: the string literals of the sources
// and the desktop files are read, and a common word written without its accent, or a question or
// exclamation without its opening mark, fails. The program's historic wording of its own dialogs
// keeps its spelling and is listed, whole, below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Words that are only ever right with their accent (or ñ). Ambiguous ones stay out: "esta" and
// "está", "si" and "sí", "aun" and "aún", "solo", "que", "como"...
const std::set<std::string> UnaccentedWords = {
    "abrira",      "accion",         "anonimo",   "aqui",          "automatica", "automatico",
    "caracter",    "codigo",         "conexion",  "configuracion", "contrasena", "contrasenas",
    "descripcion", "despues",        "dialogo",   "dialogos",      "direccion",  "envia",
    "explicito",   "identificacion", "implicito", "informacion",   "invalida",   "invalido",
    "linea",       "lineas",         "mas",       "ningun",        "numero",     "numeros",
    "operacion",   "opcion",         "pagina",    "podra",         "proxima",    "proximo",
    "sera",        "sesion",         "tamano",    "tambien",       "ultima",     "ultimo",
    "valida",      "valido",         "version",
};

// The program's historic texts, kept exactly as its dialogs have always written them.
const std::set<std::string> HistoricTexts = {
    "Anonimo",
    "Host o dirección erronea",
    "Identificacion necesaria. Falta el nombre de usuario o la contraseña.",
    "La unidad no esta preparada o la ruta no es valida",
    "Modoficado",
    "Nombre de archivo no valido",
    "Si",
    "Si a todo",
};

// Emulated socket-layer texts in English, shown as the socket layer has always written them.
bool IsSocketLayerText(const std::string& text) {
    return text.find("WINSOCK") != std::string::npos || text.rfind("Version= ", 0) == 0 ||
           text.rfind("High Version= ", 0) == 0 || text == "Windows Registry Editor Version 5.00";
}

struct TText {
    std::string Text; // adjacent literals joined, escapes as written
    int Line = 0;
};

// The string literals of a C++ source, adjacent ones ("a" "b") joined as the compiler joins
// them. Comments, character literals and raw strings are understood.
std::vector<TText> Literals(const std::string& source) {
    std::vector<TText> texts;
    bool joinable = false; // only blanks since the end of the last literal
    int line = 1;
    const std::size_t size = source.size();
    for (std::size_t i = 0; i < size && i < 100'000'000;) {
        const char c = source[i];
        const auto starts = [&](const char* s) {
            return source.compare(i, std::strlen(s), s) == 0;
        };
        if (c == '\n') {
            ++line;
            ++i;
        } else if (starts("//")) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (starts("/*")) {
            const std::size_t end = source.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? size : end + 2;
            line += static_cast<int>(std::count(source.begin() + i, source.begin() + stop, '\n'));
            i = stop;
        } else if (c == '\'') {
            // A digit separator (1'000) or a character literal.
            if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1]))) {
                ++i;
                continue;
            }
            ++i;
            while (i < size && source[i] != '\'' && source[i] != '\n')
                i += source[i] == '\\' ? 2 : 1;
            ++i;
            joinable = false;
        } else if (c == '"' || (c == 'R' && i + 1 < size && source[i + 1] == '"')) {
            const int startLine = line;
            std::string text;
            if (c == 'R') {
                const std::size_t open = source.find('(', i + 2);
                const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
                const std::size_t end = source.find(close, open);
                const std::size_t stop = end == std::string::npos ? size : end;
                text = source.substr(open + 1, stop - open - 1);
                line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
                i = stop + close.size();
            } else {
                ++i;
                while (i < size && source[i] != '"' && source[i] != '\n') {
                    const std::size_t step = source[i] == '\\' ? 2 : 1;
                    text += source.substr(i, step);
                    i += step;
                }
                ++i;
            }
            if (joinable && !texts.empty())
                texts.back().Text += text;
            else
                texts.push_back({text, startLine});
            joinable = true;
            continue;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                joinable = false;
            ++i;
        }
    }
    return texts;
}

// The words of a text, lower case; an escape sequence ("\n", "\"") ends a word, and a letter
// with an accent (any byte of a UTF-8 sequence) belongs to its word. Option names ("--version")
// are no words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool option = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const auto c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        if (c == '\\') {
            ++i;
        } else if (std::isalpha(c) || c >= 0x80) {
            if (word.empty())
                option = i > 0 && text[i - 1] == '-';
            word += static_cast<char>(std::tolower(c));
            continue;
        }
        if (!word.empty() && !option)
            words.push_back(word);
        word.clear();
    }
    return words;
}

// "?" or "!" right after a letter closes a question or exclamation; its opening mark must be
// in the same text.
bool LacksOpeningMark(const std::string& text) {
    for (const auto& [close, open] : {std::pair{'?', "¿"}, std::pair{'!', "¡"}}) {
        for (std::size_t at = text.find(close); at != std::string::npos;
             at = text.find(close, at + 1)) {
            const auto before = at > 0 ? static_cast<unsigned char>(text[at - 1]) : ' ';
            if ((std::isalpha(before) || before >= 0x80) && text.find(open) == std::string::npos)
                return true;
        }
    }
    return false;
}

// The faults of one text, empty when it is good Spanish.
std::string Faults(const std::string& text) {
    if (HistoricTexts.count(text) || IsSocketLayerText(text))
        return {};
    std::string faults;
    for (const std::string& word : Words(text))
        if (UnaccentedWords.count(word))
            faults += " \"" + word + "\"";
    if (LacksOpeningMark(text))
        faults += " (sin signo de apertura)";
    return faults;
}

std::vector<std::string> SourceFaults(const std::string& name, const std::string& source) {
    std::vector<std::string> found;
    for (const TText& literal : Literals(source)) {
        const std::string faults = Faults(literal.Text);
        if (!faults.empty())
            found.push_back(name + ":" + std::to_string(literal.Line) + ": \"" + literal.Text +
                            "\":" + faults);
    }
    return found;
}

// Markup ("<?xml version=...>") is no text.
std::string WithoutMarkup(const std::string& line) {
    std::string text;
    bool inTag = false;
    for (char c : line) {
        if (c == '<' || c == '>')
            inTag = c == '<';
        else if (!inTag)
            text += c;
    }
    return text;
}

// The faults of a text file shown as a whole (desktop entry, metadata), line by line.
std::vector<std::string> PlainFaults(const std::string& name, const std::string& content) {
    std::vector<std::string> found;
    std::istringstream in(content);
    std::string line;
    for (int number = 1; std::getline(in, line) && number < 1'000'000; ++number) {
        const std::string faults = Faults(WithoutMarkup(line));
        if (!faults.empty())
            found.push_back(name + ":" + std::to_string(number) + ":" + faults);
    }
    return found;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

} // namespace

// The reader itself, on sources written to fool it.
struct TReaderCase {
    const char* Name;
    const char* Source;
    bool Faulty;
};

class SpanishTextReader : public testing::TestWithParam<TReaderCase> {};

TEST_P(SpanishTextReader, FindsExactlyTheFaultyTexts) {
    const TReaderCase& row = GetParam();
    EXPECT_EQ(!SourceFaults("x.cpp", row.Source).empty(), row.Faulty) << row.Source;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpanishTextReader,
    testing::Values(
        TReaderCase{"Unaccented", R"(Show(tr("Se ha perdido la conexion"));)", true},
        TReaderCase{"Accented", R"(Show(QStringLiteral("Se ha perdido la conexión"));)", false},
        TReaderCase{"CapitalAtStart", R"(Show("Sesion cerrada");)", true},
        TReaderCase{"AfterAnEscape", R"(Show("Fin\nsesion cerrada");)", true},
        TReaderCase{"EscapeGluedToAWord", R"(Show("\\valido");)", true},
        TReaderCase{"InALineComment", "// la conexion se cierra\nShow(\"bien\");", false},
        TReaderCase{"InABlockComment", "/* \"conexion\" */ Show(\"bien\");", false},
        TReaderCase{"QuoteInACharLiteral", "c == '\"' ? Show(\"conexion\") : 0;", true},
        TReaderCase{"QuoteInACharLiteralOnly", "c == '\"'; // conexion\n", false},
        TReaderCase{"EscapedQuoteInside", R"(Show("\"%1\": conexion");)", true},
        TReaderCase{"RawString", "Show(R\"x(la sesion)\")x\");", true},
        TReaderCase{"OptionName", R"(Show("  --version    muestra la versión");)", false},
        TReaderCase{"WordAfterAHyphenatedOne", R"(Show("ida-y-vuelta de la sesion");)", true},
        TReaderCase{"WordInsideAnIdentifier", R"(Find("ConexionRemota");)", false},
        TReaderCase{"JoinedHistoricText",
                    "Show(\"La unidad no esta preparada o la ruta \"\n"
                    "     \"no es valida\");",
                    false},
        TReaderCase{"HistoricTextWithMore", R"(Show("Nombre de archivo no valido: x");)", true},
        TReaderCase{"DigitSeparator", "int n = 1'000; Show(\"numero\");", true},
        TReaderCase{"QuestionWithoutOpening", R"(Ask("Desea borrar el archivo?");)", true},
        TReaderCase{"QuestionSplitInTwo", "Ask(\"¿Desea borrar \"\n    \"el archivo?\");", false},
        TReaderCase{"ExclamationWithoutOpening", R"(Show("Atención!");)", true},
        TReaderCase{"LoneQuestionMark", R"(Show(cipher ? cipher : "?");)", false}),
    [](const testing::TestParamInfo<TReaderCase>& info) { return std::string(info.param.Name); });

// The program's own texts: sources of every part that shows or writes text, and the files the
// desktop shows.
TEST(SpanishText, EveryTextHasItsAccentsAndOpeningMarks) {
    const fs::path root(VESK_SOURCE_DIR);
    std::vector<std::string> faults;
    int files = 0;
    for (const char* part : {"app", "settings", "workspace", "tools", "engine", "platform"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / part)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h")
                continue;
            ++files;
            const auto found =
                SourceFaults(fs::relative(entry.path(), root).string(), ReadFile(entry.path()));
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    for (const char* shown :
         {"resources/vesk-ftp.desktop", "resources/io.github.vesk_ftp.metainfo.xml.in"}) {
        ++files;
        const auto found = PlainFaults(shown, ReadFile(root / shown));
        faults.insert(faults.end(), found.begin(), found.end());
    }
    EXPECT_GT(files, 100) << "the sources were not found under " << root;
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}
