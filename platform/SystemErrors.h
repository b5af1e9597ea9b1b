#pragma once

// The system's error texts in Spanish, whatever locale the process runs in, and the exception a
// local file operation throws with the operation, the name and the cause in one sentence.
// std only: the socket base, the engine, the window and the command line all use it.

#include <stdexcept>
#include <string>

// The Spanish text of an errno value: our own words for the errors a user meets with files and
// connections, else the C library's Spanish text where its locale data is installed (read without
// touching the process's locale), else "Error del sistema n.º N".
std::string SpanishErrorText(int error);

// What was being done to a local file.
enum class TFileOperation { Create, Open, Read, Write, Rename, Delete, Enter };

// "No se puede crear «NAME»: Permiso denegado".
std::string FileErrorText(TFileOperation operation, const std::string& name, int error);

// A local file could not be worked on. ErrorNumber() is the errno value.
class EFileError : public std::runtime_error {
public:
    EFileError(TFileOperation operation, const std::string& name, int error);
    TFileOperation Operation() const noexcept { return FOperation; }
    int ErrorNumber() const noexcept { return FError; }

private:
    TFileOperation FOperation;
    int FError;
};
