#include "app/QtTextsSupplement.h"

#include <cstring>

namespace {

struct TText {
    const char* Source;
    const char* Spanish;
};

// What the file dialogs' icon provider names an entry (the file system model's "Tipo").
constexpr TText FileKinds[] = {
    {"Drive", "Unidad"},        {"Folder", "Carpeta"}, {"File", "Archivo"},
    {"%1 File", "Archivo %1"},  {"Alias", "Alias"},    {"Shortcut", "Acceso directo"},
    {"Unknown", "Desconocido"},
};

} // namespace

QString TQtTextsSupplement::translate(const char* context, const char* sourceText,
                                      const char* /*disambiguation*/, int /*n*/) const {
    if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0)
        return {};
    for (const TText& text : FileKinds)
        if (std::strcmp(sourceText, text.Source) == 0)
            return QString::fromUtf8(text.Spanish);
    return {};
}
