/*
 * Turns the program's argument words into a checked TCliOptions, or stops at the first mistake
 * with an EUsageError that carries the text to show. ParseCommandLine goes once through the words,
 * sets flags as it meets them, has the small helpers fetch and check option values, and collects
 * the remaining words. Rules that concern several words at once wait until that pass is over, so
 * options may stand before, between or after the command and its arguments.
 */
#include "tools/CliOptions.h"

#include <cctype>
#include <charconv>

const char* const UsageText =
    "uso: vesk-ftp-cli [--log] [--passive] [--timeout S] [--tls] [--ca-file ARCHIVO]"
    " [--fingerprint HEX] [--charset JUEGO] [-p] ls URL | get URL ARCHIVO_LOCAL | put "
    "ARCHIVO_LOCAL URL | sync [--down] [--delete] [--dry-run] [--checksum] CARPETA_LOCAL URL";

namespace {

// The number must fill the whole text: "90" gives 90, but for "90s" from_chars stops at the "s",
// short of the end, and the value is refused. Empty text, a leading "+" and a number too large for
// int are refused too.
int ParseTimeout(const std::string& text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 86400)
        throw EUsageError("--timeout espera un numero de segundos entre 1 y 86400");
    return seconds;
}

// SHA-256: 32 hex pairs, as "openssl x509 -fingerprint -sha256" prints them; letter case and
// colons are optional.
std::string ParseFingerprint(const std::string& text) {
    // Serves only to count the hex digits; 32 bytes make 64 of them. The caller gets the text back
    // as typed, with its colons and letter case.
    std::string digits;
    for (char c : text) {
        if (c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw EUsageError("--fingerprint espera la huella SHA-256 en hexadecimal");
        digits += c;
    }
    if (digits.size() != 64)
        throw EUsageError("--fingerprint espera la huella SHA-256 en hexadecimal");
    return text;
}

TCharset ParseCharset(const std::string& text) {
    bool known = false;
    const TCharset set = CharsetFromName(text, known);
    // An empty value is refused here whatever CharsetFromName reports for it.
    if (!known || text.empty())
        throw EUsageError("--charset espera auto, UTF-8, ISO-8859-1, Windows-1252 o ISO-8859-15");
    return set;
}

// Moves the caller's index onto the value, so the loop's own increment then steps past it. The
// next word is taken whatever it looks like: in "--timeout --log", "--log" becomes the value and
// ParseTimeout refuses it.
const std::string& OptionValue(const std::vector<std::string>& args, std::size_t& i,
                               const char* missing) {
    if (i + 1 >= args.size())
        throw EUsageError(missing);
    return args[++i];
}

// Doubles as the list of known commands: a new command needs its argument count here, or it is
// refused as unknown.
std::size_t ArgumentCount(const std::string& command) {
    if (command == "ls")
        return 1;
    if (command == "get" || command == "put" || command == "sync")
        return 2;
    throw EUsageError("orden desconocida: " + command);
}

} // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& args) {
    TCliOptions options;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "-p") {
            options.KeepTimes = true;
        } else if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            // Besides plain words, this takes whatever follows "--" and words with a single dash
            // other than "-p", so a local file named "--log" can be given after "--".
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--log") {
            options.Log = true;
        } else if (arg == "--passive") {
            options.Passive = true;
        } else if (arg == "--timeout") {
            options.TimeoutSeconds =
                ParseTimeout(OptionValue(args, i, "--timeout espera un numero de segundos"));
        } else if (arg == "--tls") {
            options.Tls = true;
        } else if (arg == "--ca-file") {
            options.CaFile = OptionValue(args, i, "--ca-file espera un archivo");
        } else if (arg == "--fingerprint") {
            options.Fingerprint =
                ParseFingerprint(OptionValue(args, i, "--fingerprint espera una huella"));
        } else if (arg == "--down") {
            options.SyncDown = true;
        } else if (arg == "--delete") {
            options.SyncDelete = true;
        } else if (arg == "--dry-run") {
            options.DryRun = true;
        } else if (arg == "--checksum") {
            options.Checksum = true;
        } else if (arg == "--charset") {
            options.Charset = ParseCharset(OptionValue(args, i, "--charset espera un juego"));
        } else {
            throw EUsageError("opcion desconocida: " + arg);
        }
    }
    // Whoever names a certificate to trust means TLS: on an "ftp://" address these options
    // ask for it, so the login never goes out in clear past a pin nobody checked.
    if (!options.CaFile.empty() || !options.Fingerprint.empty())
        options.Tls = true;
    if (words.empty())
        throw EUsageError("falta la orden");
    // The check above guarantees a first word, so front() and begin() + 1 are valid. For "put
    // a.txt URL" the command is "put" and two arguments remain, as ArgumentCount demands.
    options.Command = words.front();
    options.Arguments.assign(words.begin() + 1, words.end());
    if (options.Arguments.size() != ArgumentCount(options.Command))
        throw EUsageError("numero de argumentos incorrecto para " + options.Command);
    const bool syncOptions =
        options.SyncDown || options.SyncDelete || options.DryRun || options.Checksum;
    if (syncOptions && options.Command != "sync")
        throw EUsageError("--down, --delete, --dry-run y --checksum solo valen con sync");
    return options;
}
