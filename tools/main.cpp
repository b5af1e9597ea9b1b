// vesk-ftp-cli: lists, downloads and uploads over the VESK FTP engine, for scripts and
// measurements without the window. See UsageText for the command line.
#include "tools/CliOptions.h"
#include "tools/CliText.h"
#include "tools/FtpCli.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    TCliOptions options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& e) {
        std::cerr << Escaped(e.what()) << '\n' << UsageText << std::endl;
        return 2;
    }
    if (options.Help || options.Version) {
        std::cout << (options.Help ? HelpText() : VersionText()) << std::flush;
        return 0;
    }
    return TFtpCli(std::move(options), std::cout, std::cerr).Run();
}
