#pragma once

#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

namespace fs = std::filesystem;

// Every test gets fresh folders for the settings file and the password key, named through the
// environment so nothing touches the real home.
class SettingsFileTest : public ::testing::Test {
protected:
    fs::path Dir;
    fs::path File;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        File = Dir / "config" / "vesk-ftp" / "settings.reg";
        ::setenv("VESK_FTP_SETTINGS", File.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    }

    void TearDown() override {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(Dir, error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(Dir, error);
        TSettingsStore::SetDamagedFileNotifier(nullptr);
    }

    void WriteText(const fs::path& file, const std::string& text) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // A settings file holding the given lines below its header.
    void WriteSettings(const std::string& lines) const { WriteText(File, "REGEDIT4\n\n" + lines); }

    static std::string ReadText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static unsigned ModeOf(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }
};

// The message of the ERegistryException that fn raises, or "" when it raises none.
template <class Fn> std::string ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return {};
}

// Runs body in a child process; true when the child finished it and exited with 0.
template <class Fn> bool RunInChild(Fn body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body() ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

inline const char* const Root = "\\Software\\VESK Software\\VESK-FTP";

} // namespace vesk::test
