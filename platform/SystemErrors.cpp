/*
 * Turns errno values into Spanish sentences for the user. A number is looked up first in a fixed
 * table, then in the C library's Spanish messages, and failing both is shown as a bare number, so
 * the text is never empty. The file sentence puts a verb and the quoted name in front of that
 * text, and the exception hands the finished sentence to its base class while keeping the
 * operation and the number for callers.
 */
#include "platform/SystemErrors.h"

#include <cerrno>
#include <cstring>
#include <locale.h>

namespace {

struct TErrorWords {
    int Error;
    const char* Text;
};

// The errors people meet with files and connections, in the words they expect: these do not
// depend on the machine having the Spanish locale installed, and "disco" is what a user calls
// the device that is full.
constexpr TErrorWords OwnTexts[] = {
    {EACCES, "Permiso denegado"},
    {EPERM, "Operación no permitida"},
    {ENOSPC, "No queda espacio en el disco"},
    {EDQUOT, "No queda espacio en el disco (cuota agotada)"},
    {EFBIG, "El archivo es demasiado grande"},
    {EROFS, "El sistema de archivos es de solo lectura"},
    {ENOENT, "No existe el archivo o la carpeta"},
    {EEXIST, "Ya existe"},
    {ENOTDIR, "No es una carpeta"},
    {EISDIR, "Es una carpeta"},
    {ENOTEMPTY, "La carpeta no está vacía"},
    {ENAMETOOLONG, "El nombre es demasiado largo"},
    {ELOOP, "Hay un enlace simbólico que no se sigue"},
    {EMFILE, "Hay demasiados archivos abiertos"},
    {ENFILE, "Hay demasiados archivos abiertos en el sistema"},
    {EIO, "Error de entrada/salida"},
    {EBUSY, "El recurso está ocupado"},
    {EXDEV, "No se puede mover entre sistemas de archivos distintos"},
    {ETXTBSY, "El archivo está en uso"},
    {EINVAL, "Argumento no válido"},
    {ENOMEM, "No queda memoria"},
    {ECONNRESET, "El servidor ha cortado la conexión"},
    {ECONNREFUSED, "Conexión rechazada"},
    {ECONNABORTED, "Conexión interrumpida"},
    {ETIMEDOUT, "Se ha agotado el tiempo de espera de la conexión"},
    {EPIPE, "La conexión está cerrada"},
    {EHOSTUNREACH, "No hay ruta hasta el servidor"},
    {EHOSTDOWN, "El servidor no responde"},
    {ENETUNREACH, "La red no es accesible"},
    {ENETDOWN, "La red no funciona"},
    {EADDRINUSE, "La dirección ya está en uso"},
    {EADDRNOTAVAIL, "La dirección no está disponible"},
    {ENOTCONN, "No hay conexión"},
};

// The C library's text in Spanish, or empty where it has none: a missing locale, or catalogues
// that only give back the English text.
std::string LibraryText(int error) {
    locale_t spanish = ::newlocale(LC_MESSAGES_MASK, "es_ES.UTF-8", static_cast<locale_t>(0));
    if (spanish == static_cast<locale_t>(0))
        return {};
    locale_t plain = ::newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(0));
    // Copied at once, because the next strerror_l call may reuse the buffer behind this pointer.
    std::string text = ::strerror_l(error, spanish);
    // Without the C locale there is nothing to compare with, so the text counts as untranslated
    // and the caller falls back to the number.
    const bool translated =
        plain != static_cast<locale_t>(0) && text != std::string(::strerror_l(error, plain));
    // freelocale must not be given a null locale.
    if (plain != static_cast<locale_t>(0))
        ::freelocale(plain);
    ::freelocale(spanish);
    return translated ? text : std::string();
}

const char* Verb(TFileOperation operation) {
    switch (operation) {
    case TFileOperation::Create:
        return "crear";
    case TFileOperation::Open:
        return "abrir";
    case TFileOperation::Read:
        return "leer";
    case TFileOperation::Write:
        return "escribir";
    case TFileOperation::Rename:
        return "cambiar el nombre de";
    case TFileOperation::Delete:
        return "borrar";
    case TFileOperation::Enter:
        return "entrar en";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "usar";
}

} // namespace

std::string SpanishErrorText(int error) {
    for (const TErrorWords& own : OwnTexts)
        if (own.Error == error)
            return own.Text;
    // Only numbers missing from the table get here, so the common errors cost no locale work.
    std::string text = LibraryText(error);
    return text.empty() ? "Error del sistema n.º " + std::to_string(error) : text;
}

// Open, "a.txt" and ENOENT give "No se puede abrir «a.txt»: No existe el archivo o la carpeta".
std::string FileErrorText(TFileOperation operation, const std::string& name, int error) {
    return std::string("No se puede ") + Verb(operation) + " «" + name +
           "»: " + SpanishErrorText(error);
}

// The base class is built before the fields, so the sentence is made from the parameters.
EFileError::EFileError(TFileOperation operation, const std::string& name, int error)
    : std::runtime_error(FileErrorText(operation, name, error)), FOperation(operation),
      FError(error) {}
