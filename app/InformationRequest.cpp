/*
 * Looks through the arguments after the program name for an exact match; the first one found
 * decides, so "--help --version" prints just the help. Anything else, such as a folder, is passed
 * over and leaves the answer false.
 */
#include "app/InformationRequest.h"

#include "VeskVersion.h"

#include <string_view>

bool AnswerInformationRequest(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version") {
            out << "vesk-ftp " << VeskVersion << '\n';
            return true;
        }
        if (arg == "--help" || arg == "-h") {
            out << "uso: vesk-ftp [CARPETA]\n"
                   "Abre la ventana de VESK FTP con CARPETA en el panel local (sin ella, la\n"
                   "carpeta personal).\n\n"
                   "  -h, --help   muestra esta ayuda\n"
                   "  --version    muestra la versión\n";
            return true;
        }
    }
    return false;
}
