#pragma once

#include <string>

// An ftp:// address as the command-line driver takes it: ftp://[user@]host[:port]/path, with an
// IPv6 address in brackets (ftp://user@[::1]:2121/path); Host holds it without them. An ftps://
// address is the same over implicit TLS, port 990 unless given.
// User and path are percent-decoded. Path is the text after the host's slash, relative to
// the login folder as in RFC 1738; a further leading slash makes it absolute.
struct TFtpUrl {
    std::string User; // empty: anonymous login
    std::string Host;
    int Port = 21;
    bool Implicit = false; // ftps://: TLS from the first byte
    std::string Path;

    // The folder the path names, for listing or uploading into ("" for the login folder).
    std::string Folder() const;
    // Folder and file of a path that names a file.
    std::string ParentFolder() const;
    std::string FileName() const;
};

// Throws std::invalid_argument with a one-line message for anything that is not such an
// address (a password in it, "user:password@", included), and for a user or path that holds a line
// break or NUL, which could smuggle a second command onto the control connection.
TFtpUrl ParseFtpUrl(const std::string& text);
