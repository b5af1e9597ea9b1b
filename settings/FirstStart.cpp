#include "settings/FirstStart.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// The mixed-case spelling is the one the window has always tested with; names compare
// without regard to case, so it finds the same key.
constexpr const char* RootKeyMixedCase = "Software\\Vesk Software\\VESK-FTP";

// Where an installed program keeps the script, seen from the program's folder.
#ifndef VESK_SCRIPT_FROM_BIN
#define VESK_SCRIPT_FROM_BIN "../share/vesk-ftp"
#endif

} // namespace

bool ImportSettingsScriptIfFirstStart(TSettingsStore& store, const fs::path& exeDir) {
    store.CloseKey();
    if (store.OpenKey(RootKeyMixedCase, false)) {
        store.CloseKey();
        return false;
    }
    std::error_code error;
    fs::path script = SettingsScriptName;
    if (!fs::is_regular_file(script, error))
        script = exeDir / SettingsScriptName;
    if (!fs::is_regular_file(script, error))
        script = exeDir / VESK_SCRIPT_FROM_BIN / SettingsScriptName;
    if (!fs::is_regular_file(script, error))
        return false;
    return store.MergeScript(script);
}
