// The reasons a user reads when a file or a connection fails: Spanish, with what was being done
// and to which name, whatever locale the program runs in and whether or not the machine has the
// Spanish locale installed.

#include "platform/SystemErrors.h"

#include "platform/Psock.h"
#include "platform/PsockReasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

struct TReasonRow {
    const char* Name;
    TFileOperation Operation;
    const char* File;
    int Error;
    const char* Expected;
};

class FileReasonTest : public ::testing::TestWithParam<TReasonRow> {};

TEST_P(FileReasonTest, NamesOperationFileAndCause) {
    const TReasonRow& row = GetParam();
    EXPECT_EQ(FileErrorText(row.Operation, row.File, row.Error), row.Expected);
    const EFileError error(row.Operation, row.File, row.Error);
    EXPECT_STREQ(error.what(), row.Expected);
    EXPECT_EQ(error.ErrorNumber(), row.Error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileReasonTest,
    ::testing::Values(
        TReasonRow{"ReadOnlyFolder", TFileOperation::Create, "/srv/ro/f1.bin.part", EACCES,
                   "No se puede crear «/srv/ro/f1.bin.part»: Permiso denegado"},
        TReasonRow{"FullDisk", TFileOperation::Write, "f4.bin.part", ENOSPC,
                   "No se puede escribir «f4.bin.part»: No queda espacio en el disco"},
        TReasonRow{"QuotaSpent", TFileOperation::Write, "f4.bin.part", EDQUOT,
                   "No se puede escribir «f4.bin.part»: No queda espacio en el disco (cuota "
                   "agotada)"},
        TReasonRow{"FileTooLarge", TFileOperation::Write, "iso.part", EFBIG,
                   "No se puede escribir «iso.part»: El archivo es demasiado grande"},
        TReasonRow{"ReadOnlyFileSystem", TFileOperation::Create, "/media/cd/a", EROFS,
                   "No se puede crear «/media/cd/a»: El sistema de archivos es de solo lectura"},
        TReasonRow{"Missing", TFileOperation::Open, "notas.txt", ENOENT,
                   "No se puede abrir «notas.txt»: No existe el archivo o la carpeta"},
        TReasonRow{"Taken", TFileOperation::Rename, "a.txt", EEXIST,
                   "No se puede cambiar el nombre de «a.txt»: Ya existe"},
        TReasonRow{"NotAFolder", TFileOperation::Enter, "a.txt", ENOTDIR,
                   "No se puede entrar en «a.txt»: No es una carpeta"},
        TReasonRow{"PlantedLink", TFileOperation::Create, "x.part", ELOOP,
                   "No se puede crear «x.part»: Hay un enlace simbólico que no se sigue"},
        TReasonRow{"UnreadableSource", TFileOperation::Read, "datos.bin", EIO,
                   "No se puede leer «datos.bin»: Error de entrada/salida"},
        TReasonRow{"NotEmpty", TFileOperation::Delete, "vieja", ENOTEMPTY,
                   "No se puede borrar «vieja»: La carpeta no está vacía"},
        // A name is shown as it is, marks and all: the quotes are not the name's.
        TReasonRow{"NameWithQuotes", TFileOperation::Create, "«a»", EACCES,
                   "No se puede crear ««a»»: Permiso denegado"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The C library's English text, as a process in the "C" locale gets it.
std::string EnglishText(int error) {
    locale_t plain = ::newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(0));
    std::string text = ::strerror_l(error, plain);
    ::freelocale(plain);
    return text;
}

// The errors of files and connections have our own words, so a machine without the Spanish
// locale still says them in Spanish.
TEST(SpanishErrorText, CommonErrorsNeverInEnglish) {
    const int common[] = {
        EACCES, EPERM,        ENOSPC,      EDQUOT, EROFS,     ENOENT,       EEXIST,       ENOTDIR,
        EISDIR, ENAMETOOLONG, ELOOP,       EMFILE, EIO,       ECONNRESET,   ECONNREFUSED, ETIMEDOUT,
        EPIPE,  EHOSTUNREACH, ENETUNREACH, EFBIG,  ENOTEMPTY, ECONNABORTED, ENETDOWN};
    for (const int error : common) {
        SCOPED_TRACE(EnglishText(error));
        const std::string text = SpanishErrorText(error);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, EnglishText(error));
        EXPECT_EQ(text.find("rror del sistema"), std::string::npos) << text;
    }
    EXPECT_EQ(SpanishErrorText(ECONNREFUSED), "Conexión rechazada");
    EXPECT_EQ(SpanishErrorText(ETIMEDOUT), "Se ha agotado el tiempo de espera de la conexión");
}

// Other errors come from the C library's Spanish catalogue where the machine has it; the
// process's own locale stays "C", so everything else it formats is as before.
TEST(SpanishErrorText, OtherErrorsFromTheLibraryWithoutChangingTheLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const std::string text = SpanishErrorText(ENOEXEC);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
    EXPECT_EQ(std::string(std::strerror(ENOEXEC)), EnglishText(ENOEXEC));
    locale_t spanish = ::newlocale(LC_MESSAGES_MASK, "es_ES.UTF-8", static_cast<locale_t>(0));
    if (spanish == static_cast<locale_t>(0)) {
        EXPECT_EQ(text, "Error del sistema n.º " + std::to_string(ENOEXEC));
        GTEST_SKIP() << "es_ES.UTF-8 is not installed (scripts/setup makes it)";
    }
    const std::string library = ::strerror_l(ENOEXEC, spanish);
    ::freelocale(spanish);
    EXPECT_NE(text, EnglishText(ENOEXEC));
    EXPECT_EQ(text, library == EnglishText(ENOEXEC)
                        ? "Error del sistema n.º " + std::to_string(ENOEXEC)
                        : library);
}

} // namespace

namespace {

// A number no system names is still said in Spanish, with the number.
TEST(SpanishErrorText, UnknownNumber) {
    const std::string text = SpanishErrorText(98765);
    EXPECT_NE(text.find("98765"), std::string::npos) << text;
    EXPECT_NE(text, EnglishText(98765));
    EXPECT_EQ(FileErrorText(TFileOperation::Write, "a", 98765),
              "No se puede escribir «a»: " + text);
}

} // namespace

namespace {

// What a transfer's failure says: a socket error in the system's words, the socket base's own
// failures and a local file's reason as they are.
TEST(ReasonText, SocketErrorsInSpanishOthersAsTheyAre) {
    EXPECT_EQ(ReasonText(ESockError(SocketErrorText(10061), 10061)), "Conexión rechazada");
    EXPECT_EQ(ReasonText(ESockError(SocketErrorText(10054), 10054)),
              "El servidor ha cortado la conexión");
    EXPECT_EQ(ReasonText(ESockError(SocketErrorText(10060), 10060)),
              "Se ha agotado el tiempo de espera de la conexión");
    EXPECT_EQ(ReasonText(ESockError(SocketErrorText(10058), 10058)), "La conexión está cerrada");
    // No errno behind it: its own text.
    EXPECT_EQ(ReasonText(ESockError("Host not found", 11001)), "Host not found");
    EXPECT_EQ(ReasonText(ESockError("El servidor ha cerrado la conexión")),
              "El servidor ha cerrado la conexión");
    EXPECT_EQ(ReasonText(EAbortError("Socket send aborted")), "Socket send aborted");
    EXPECT_EQ(ReasonText(EFileError(TFileOperation::Write, "f4.bin.part", ENOSPC)),
              "No se puede escribir «f4.bin.part»: No queda espacio en el disco");
    EXPECT_EQ(ReasonText(std::runtime_error("550 No such file")), "550 No such file");
}

} // namespace
