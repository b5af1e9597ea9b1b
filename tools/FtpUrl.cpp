/*
 * Splits an FTP address into user, host, port and path, and answers which folder and file the path
 * names. ParseFtpUrl cuts the text at its delimiters first and percent-decodes the pieces
 * afterwards, so an encoded delimiter is data and never moves a boundary. Whatever does not fit is
 * reported by std::invalid_argument, with no partial result. Folder, ParentFolder and FileName
 * work on the decoded Path and leave it unchanged.
 */
#include "tools/FtpUrl.h"

#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view Scheme = "ftp://";
constexpr std::string_view ImplicitScheme = "ftps://";
constexpr int ImplicitPort = 990;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The length is tested first, and the second digit is read only if the first was valid, so
        // "%" or "%4" at the end reads nothing out of range. "%2F" gives 2 * 16 + 15 = 47, a
        // slash.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0)
            throw std::invalid_argument("URL con un escape % incorrecto");
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked after decoding, so "%0D%0A" is caught as well as raw breaks. The explicit length 3
    // keeps the NUL in the set, where a C string would end before it.
    if (out.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument("URL con saltos de línea o caracteres nulos");
    return out;
}

int ParsePort(std::string_view text) {
    // Five digits reach at most 99999, so the sum below cannot overflow. "00021" passes as 21,
    // while "000021" is too long.
    if (text.empty() || text.size() > 5)
        throw std::invalid_argument("URL con un puerto incorrecto");
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw std::invalid_argument("URL con un puerto incorrecto");
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        throw std::invalid_argument("URL con un puerto incorrecto");
    return port;
}

std::string WithoutTrailingSlashes(std::string path) {
    // Stops at one character so that "/" survives: it means the root, whereas an empty path means
    // the login folder. "pub//" becomes "pub".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

TFtpUrl ParseFtpUrl(const std::string& text) {
    const std::string_view url(text);
    TFtpUrl result;
    if (url.substr(0, ImplicitScheme.size()) == ImplicitScheme) {
        result.Implicit = true;
        result.Port = ImplicitPort;
    } else if (url.substr(0, Scheme.size()) != Scheme) {
        throw std::invalid_argument("la URL debe empezar por ftp:// o ftps://");
    }
    auto rest = url.substr(result.Implicit ? ImplicitScheme.size() : Scheme.size());
    const auto slash = rest.find('/');
    // Without a slash the position is npos, substr takes all that is left, and Path stays empty.
    const auto authority = rest.substr(0, slash);
    if (slash != std::string_view::npos)
        result.Path = PercentDecode(rest.substr(slash + 1));

    auto hostPort = authority;
    // The last @ separates the user, so "me@corp@host" gives the user "me@corp".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        // A password in the address would land in shell histories and process lists, and
        // would otherwise be sent as part of the user name.
        if (authority.substr(0, at).find(':') != std::string_view::npos)
            throw std::invalid_argument(
                "la contraseña no va en la URL: defina VESK_FTP_PASSWORD y quite \":contraseña\"");
        // Decoded after the colon test above, so a user name can still hold a colon written as
        // "%3A".
        result.User = PercentDecode(authority.substr(0, at));
        hostPort = authority.substr(at + 1);
    }
    // An IPv6 address goes in brackets, as in any URL, so its colons are not taken for the port's.
    std::string_view host = hostPort;
    std::string_view afterHost;
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            throw std::invalid_argument("URL con una dirección IPv6 sin cerrar");
        // "[::1]:2121" gives host "::1" and afterHost ":2121".
        host = hostPort.substr(1, close - 1);
        afterHost = hostPort.substr(close + 1);
        // Brackets are for IPv6 alone, so "[host]" is refused.
        if (host.find(':') == std::string_view::npos)
            throw std::invalid_argument("URL con una dirección IPv6 incorrecta");
        if (!afterHost.empty() && afterHost.front() != ':')
            throw std::invalid_argument("URL con un puerto incorrecto");
    } else if (const auto colon = hostPort.find(':'); colon != std::string_view::npos) {
        // Cuts at the first colon. An IPv6 address without brackets fails as a result: "fe80::1"
        // leaves ":1" as the port, which ParsePort rejects.
        host = hostPort.substr(0, colon);
        afterHost = hostPort.substr(colon);
    }
    // afterHost is empty or starts with the colon. "host:" passes an empty port and is refused;
    // with no colon, 21 or 990 stands.
    if (!afterHost.empty())
        result.Port = ParsePort(afterHost.substr(1));
    if (host.empty())
        throw std::invalid_argument("URL sin servidor");
    result.Host = host;
    return result;
}

std::string TFtpUrl::Folder() const {
    return WithoutTrailingSlashes(Path);
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives an empty string, the login folder.
std::string TFtpUrl::ParentFolder() const {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

// Empty when the path ends in a slash, which TFtpCli::Execute refuses for get.
std::string TFtpUrl::FileName() const {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}
