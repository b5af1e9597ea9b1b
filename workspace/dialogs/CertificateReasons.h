#pragma once

// The TLS library's words for why a certificate failed its check, in the program's language.

#include <QString>

#include <string>

// The reason in Spanish followed by the library's own words in parentheses, which are what
// one searches for ("certificado autofirmado (self-signed certificate)"). A reason without a
// translation is shown as it came.
QString CertificateReasonText(const std::string& reason);
