// kombu on a POSIX machine: the command line names the port, the parameter
// file lives in the user's configuration folder (or beside a portable
// install), and the terminal runs as it did under DOS.
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "line/line.h"
#include "machine/posix/program/command_line.h"
#include "machine/posix/line/encoding.h"
#include "machine/posix/line/transfer_child.h"
#include "machine/posix/line/line.h"
#include "machine/posix/terminal/terminal_type.h"
#include "machine/posix/posix_machine.h"
#include "services/services.h"
#include "settings/settings.h"

namespace {

std::string executableDirectory(const char* argv0) {
    char buffer[PATH_MAX];
    long n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path;
    if (n > 0) {
        path.assign(buffer, static_cast<std::size_t>(n));
    } else if (argv0 && realpath(argv0, buffer)) {
        path = buffer;
    } else {
        path = argv0 ? argv0 : ".";
    }
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// A terminating signal: what the shutdown would have kept is kept.
void beforeTermination() {
    kombu::services::flushLogForExit();
    kombu::settings::saveParameterFile();
    kombu::line::closeLine();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kombu;
    posix::CommandLine commandLine = posix::parseCommandLine(argc, argv);
    std::string executableDir = executableDirectory(argv[0]);
    struct stat info{};
    bool portable = stat((executableDir + "/KOMBU.prm").c_str(), &info) == 0;
    const passwd* user = getpwuid(getuid());
    posix::ParameterLocation location = posix::parameterLocation(
        executableDir, portable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), user ? user->pw_dir : nullptr);
    switch (commandLine.action) {
    case posix::CommandLineAction::help: {
        // The file beside the program's name under DOS: KOMBU.EXE -> KOMBU.prm.
        const std::string& program = location.programPath;
        std::string settingsFile = program.empty() ? "none (no home folder: the settings last for the run)"
                                                   : program.substr(0, program.rfind('.')) + ".prm";
        std::fputs(posix::helpText("kombu", settingsFile).c_str(), stdout);
        return 0;
    }
    case posix::CommandLineAction::version: std::printf("kombu %s\n", core::versionText); return 0;
    case posix::CommandLineAction::terminfo:
        std::fputs(posix::kombuTerminfoSource, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case posix::CommandLineAction::usageError:
        std::fprintf(stderr, "kombu: %s\n%s", commandLine.error.c_str(), posix::usageText("kombu").c_str());
        return 2;
    case posix::CommandLineAction::run: break;
    }

    // Nothing is changed (no folder made, no port opened, no mode set) for a
    // terminal that cannot show the screen.
    if (std::string problem = posix::screenProblem(); !problem.empty()) {
        std::fprintf(stderr, "kombu: %s\n", problem.c_str());
        return 1;
    }

    // Without its folder the file is simply not kept, as on a full disk.
    if (!location.folderToCreate.empty()) makeFolders(location.folderToCreate);
    for (const posix::RunChoice& choice : commandLine.choices) settings::setRunChoice(choice.item, choice.choice);
    services::setBackScrollCapacity(static_cast<int16_t>(commandLine.scrollbackRows));
    posix::setAmbiguousWide(commandLine.ambiguousWide);

    // The download folder is looked at now, so a mistyped one is told before the screen is taken.
    if (!commandLine.downloadFolder.empty()) {
        char* folder = realpath(commandLine.downloadFolder.c_str(), nullptr);
        struct stat folderInfo{};
        if (folder == nullptr || stat(folder, &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
            std::fprintf(stderr, "kombu: --download-dir %s: %s\n", commandLine.downloadFolder.c_str(),
                         folder == nullptr ? std::strerror(errno) : "not a folder");
            std::free(folder);
            return 2;
        }
        posix::setDownloadFolder(folder);
        std::free(folder);
    }
    posix::watchForZmodem(commandLine.zmodem);

    posix::selectPort(commandLine.port, executableDir);
    posix::setTerminationHook(beforeTermination);
    posix::openScreen();
    int status = core::runTerminal(location.programPath.c_str(), posix::hostEnded);
    posix::closeScreen();

    // Said once the user's terminal is back: the old file, if any, is as it was.
    if (settings::lastSaveResult != 0)
        std::fprintf(stderr, "kombu: the settings could not be saved in %s: %s\n", settings::parameterFilePath.data(),
                     std::strerror(posix::lastReplaceError()));

    std::string failure = posix::lineOpenError();
    // A program run in the pty hands its exit status on, as ssh does.
    const int childStatus = posix::hostExitStatus();
    posix::releasePort();
    if (status != 0 && !failure.empty()) {
        std::fprintf(stderr, "kombu: cannot open %s: %s\n", posix::describePort(commandLine.port).c_str(),
                     failure.c_str());
        return 1;
    }
    if (status == 0 && childStatus > 0) return childStatus;
    return status;
}
