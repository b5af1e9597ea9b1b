#pragma once

#include "settings/SettingsStore.h"

#include <filesystem>

// The registry script shipped beside the program.
inline constexpr const char* SettingsScriptName = "vesk-ftp.reg";

// First-start import: when the root key ("Software\Vesk Software\VESK-FTP", opened plainly)
// is missing, the script vesk-ftp.reg is merged into the store silently, taken from the
// current folder or, when it is not there, from exeDir, or else from the data folder of an
// installed program (share/vesk-ftp beside exeDir's bin). A missing or unreadable script is
// not reported. Leaves no key open. Returns true when a script was imported.
bool ImportSettingsScriptIfFirstStart(TSettingsStore& store, const std::filesystem::path& exeDir);
