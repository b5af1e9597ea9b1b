/*
 * Translates the reason a certificate failed its check by looking the whole text up in a fixed
 * table. A hit yields the translation with the original words after it, a miss yields the original
 * alone, so a reason missing from the table still reaches the user. The table is built on the
 * first lookup and shared by later ones.
 */
#include "workspace/dialogs/CertificateReasons.h"

#include <map>
#include <string_view>

namespace {

// The verification results of the TLS library a server can cause, and the engine's own
// reasons; letter case as they come.
const std::map<std::string_view, const char*>& Translations() {
    // The keys are views of string literals, which live as long as the program, so the map may
    // hold them without copying; a key made from a temporary string would dangle. Lookup compares
    // whole texts exactly, capitals included: "Hostname mismatch" is found, "hostname mismatch" is
    // not. For that reason the self-signed entries appear twice, with and without the hyphen.
    static const std::map<std::string_view, const char*> translations = {
        {"unspecified certificate verification error",
         "error no especificado al comprobar el certificado"},
        {"unable to get issuer certificate", "no se encuentra el certificado del emisor"},
        {"unable to get certificate CRL", "no se encuentra la lista de revocación del certificado"},
        {"unable to decrypt certificate's signature",
         "no se puede descifrar la firma del certificado"},
        {"unable to decode issuer public key", "no se puede leer la clave pública del emisor"},
        {"certificate signature failure", "la firma del certificado no es válida"},
        {"certificate is not yet valid", "el certificado aún no es válido"},
        {"certificate has expired", "el certificado ha caducado"},
        {"format error in certificate's notBefore field",
         "fecha de inicio de validez del certificado mal escrita"},
        {"format error in certificate's notAfter field",
         "fecha de fin de validez del certificado mal escrita"},
        {"self-signed certificate", "certificado autofirmado"},
        {"self signed certificate", "certificado autofirmado"},
        {"self-signed certificate in certificate chain",
         "certificado autofirmado en la cadena de certificados"},
        {"self signed certificate in certificate chain",
         "certificado autofirmado en la cadena de certificados"},
        {"unable to get local issuer certificate",
         "no se encuentra el certificado del emisor entre los de confianza"},
        {"unable to verify the first certificate", "no se puede comprobar el primer certificado"},
        {"certificate chain too long", "cadena de certificados demasiado larga"},
        {"certificate revoked", "certificado revocado"},
        {"invalid CA certificate", "certificado de autoridad no válido"},
        {"path length constraint exceeded", "cadena más larga de lo que permite la autoridad"},
        {"unsupported certificate purpose", "certificado no válido para este uso"},
        {"certificate not trusted", "certificado que no es de confianza"},
        {"certificate rejected", "certificado rechazado"},
        {"Hostname mismatch", "el nombre del servidor no coincide"},
        {"IP address mismatch", "la dirección IP no coincide"},
        {"EE certificate key too weak", "clave del certificado demasiado débil"},
        {"CA certificate key too weak", "clave del certificado de la autoridad demasiado débil"},
        {"CA signature digest algorithm too weak",
         "algoritmo de firma de la autoridad demasiado débil"},
        {"the server sent no certificate", "el servidor no ha enviado ningún certificado"},
        {"fingerprint is not the one given", "la huella no es la indicada"},
    };
    return translations;
}

} // namespace

QString CertificateReasonText(const std::string& reason) {
    const QString original = QString::fromStdString(reason);
    // The string converts to a view for the search, so no copy is made. Both calls of
    // Translations() return the same map, which is what makes the comparison with end() valid.
    const auto found = Translations().find(reason);
    if (found == Translations().end())
        return original;
    // The translations contain accented letters and are decoded as UTF-8; fromLatin1 would garble
    // them. For example, "certificate revoked" becomes "certificado revocado (certificate
    // revoked)".
    return QString::fromUtf8(found->second) + QStringLiteral(" (") + original + QLatin1Char(')');
}
