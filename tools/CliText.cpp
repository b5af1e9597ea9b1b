/*
 * Builds the driver's fixed texts in Spanish and makes foreign text fit to print on a terminal.
 * The help is put together from two tables of rows, which Table lays out in two columns, so the
 * wording lives in data and the layout in one function. Escaped walks its input from left to right
 * and either copies a character or replaces it by a visible escape, with SequenceLength deciding
 * what counts as UTF-8. Nothing here keeps state between calls.
 */
#include "tools/CliText.h"

#include "VeskVersion.h"

#include <cstdio>
#include <iterator>

// Has no final newline, because TFtpCli::Run ends the line itself. The extern declaration in the
// header gives this const external linkage; without it the name would be local to one source file.
const char* const UsageText =
    "uso: vesk-ftp-cli [OPCIONES] ls URL | get URL ARCHIVO_LOCAL | put ARCHIVO_LOCAL URL\n"
    "     vesk-ftp-cli [OPCIONES] sync [--down] [--delete] [--dry-run] [--checksum] CARPETA_LOCAL "
    "URL\n"
    "     vesk-ftp-cli --help para la ayuda completa";

namespace {

struct THelpLine {
    const char* Syntax;
    const char* Meaning;
};

// One line per command: a new command adds its own line here.
constexpr THelpLine Commands[] = {
    {"ls URL", "lista la carpeta: atributos, tamaño, fecha y nombre,\nseparados por tabuladores"},
    {"get URL ARCHIVO_LOCAL", "descarga el archivo en ARCHIVO_LOCAL"},
    {"put ARCHIVO_LOCAL URL", "sube ARCHIVO_LOCAL a la dirección"},
    {"sync CARPETA_LOCAL URL", "sincroniza: sube lo que difiere de CARPETA_LOCAL a la\ncarpeta del "
                               "servidor (con --down, al revés)"},
};

constexpr THelpLine Options[] = {
    {"--log", "muestra las órdenes y respuestas"},
    {"--passive", "modo pasivo: la conexión de datos la abre el cliente"},
    {"--timeout S", "segundos de espera al servidor como máximo\n(de 1 a 86400; 60 si no se da)"},
    {"--tls", "exige TLS explícito (AUTH TLS) antes del inicio de sesión"},
    {"--ca-file ARCHIVO", "confía también en los certificados de ARCHIVO"},
    {"--fingerprint HEX", "confía solo en el certificado con esa huella SHA-256"},
    {"--charset JUEGO",
     "juego de caracteres de los nombres: auto, UTF-8,\nISO-8859-1, Windows-1252 o ISO-8859-15"},
    {"-p", "la copia conserva la fecha de modificación del original"},
    {"--down", "sync: del servidor a CARPETA_LOCAL"},
    {"--delete", "sync: borra en el destino lo que no está en el origen"},
    {"--dry-run", "sync: muestra el plan, una línea por acción, sin\ncambiar nada"},
    {"--checksum", "sync: compara el contenido con las sumas del servidor"},
    {"-h, --help", "muestra esta ayuda"},
    {"--version", "muestra la versión"},
};

// The meanings start in one column, each of their lines ("\n" in a meaning) too.
std::string Table(const THelpLine* lines, std::size_t count) {
    // Width in bytes of indent, syntax and padding. "  sync CARPETA_LOCAL URL" takes 24, so it
    // gets 2 spaces. A syntax of 26 or more gets a single space, and its meaning then starts
    // further right.
    constexpr std::size_t Column = 26;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string syntax = std::string("  ") + lines[i].Syntax;
        text += syntax + std::string(syntax.size() < Column ? Column - syntax.size() : 1, ' ');
        // A line break inside a meaning is followed by 26 spaces, so the continuation starts under
        // the first line of the meaning.
        for (const char* c = lines[i].Meaning; *c != '\0'; ++c)
            text += *c == '\n' ? "\n" + std::string(Column, ' ') : std::string(1, *c);
        text += "\n";
    }
    return text;
}

std::string Hex(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Length of the well-formed UTF-8 sequence at the start of text; 0 when it is not one.
std::size_t SequenceLength(std::string_view text) {
    // Plain char may be signed, so bytes are widened as unsigned before they are compared or
    // shifted. The text must not be empty, since the lead byte is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned min = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; 0x80 to
    // 0xBF are continuation bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3 B1
    // gives 3, then 3 << 6 | 0x31 = 0xF1, which is ñ.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Catches what the lead byte alone does not: E0 80 80 decodes to 0, below the 0x800 that needs
    // three bytes, so it is overlong and yields 0.
    return code < min || code > 0x10FFFF || surrogate ? 0 : length;
}

std::string AsciiEscape(unsigned char c) {
    switch (c) {
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\n':
        return "\\n";
    case '\\':
        return "\\\\";
    default:
        return Hex("\\x%02x", c);
    }
}

} // namespace

// Since the backslash is escaped too, a literal "\n" in a name and a real line break come out
// differently.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '\\')
                out += AsciiEscape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The rest of the text is passed, so a sequence cut off at the end is seen as too short
        // and not read past.
        const std::size_t length = SequenceLength(text.substr(i));
        if (length == 0) {
            // Skips one byte, not the presumed length: in E2 41 the first byte becomes "\xe2" and
            // the A after it is still printed.
            out += Hex("\\x%02x", c);
            ++i;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += Hex("\\u%04x", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// std::size supplies the row counts, so a row added to either table shows up here without another
// change.
std::string HelpText() {
    return "uso: vesk-ftp-cli [OPCIONES] ORDEN ARGUMENTOS\n"
           "El motor FTP de VESK FTP en la línea de órdenes.\n\n"
           "Órdenes:\n" +
           Table(Commands, std::size(Commands)) + "\nOpciones:\n" +
           Table(Options, std::size(Options)) +
           "\nURL: ftp://[USUARIO@]SERVIDOR[:PUERTO]/RUTA, o ftps:// para TLS implícito.\n"
           "La contraseña va en la variable de entorno VESK_FTP_PASSWORD, nunca en la URL.\n"
           "Estado de salida: 0 si la orden se cumplió, 1 si falló,\n"
           "2 si la línea de órdenes no es válida.\n";
}

std::string VersionText() {
    return std::string("vesk-ftp-cli ") + VeskVersion + "\n";
}
