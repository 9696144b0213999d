/*
 * Gives the tests an X display: it keeps the one DISPLAY names, or else starts Xvfb as a child
 * process and sets DISPLAY to the number it reports. The work is done once per process, and an
 * empty string means success while other text gives the reason for failure.
 */
#include "support/DisplaySupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace ob::test {

namespace {

// Returns the first executable match in PATH order, or an empty string. Empty PATH entries are
// skipped.
std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// The Xvfb this process started; stopped (by its own pid) when the process ends.
struct OwnServer {
    // Stays -1 until a child exists; the destructor's check matters because kill() with 0 or -1
    // would signal whole groups of processes.
    pid_t pid = -1;
    ~OwnServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string StartXvfb() {
    std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) {
        return "DISPLAY is unset and Xvfb is not installed (scripts/setup installs it)";
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return "cannot make a pipe for Xvfb";
    }
    pid_t pid = fork();
    if (pid < 0) {
        return "cannot start Xvfb";
    }
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        // -displayfd lets Xvfb pick a free display number and tell it back, so parallel tests never clash.
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        // Reached only if execl() fails. _exit() skips the exit handlers and static destructors
        // copied from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early ends the read at once instead of
    // using up the 20 s wait.
    close(fds[1]);
    static OwnServer server;
    server.pid = pid;
    std::string number;
    pollfd watch{fds[0], POLLIN, 0};
    // Xvfb answers within a second or two; the wait only bounds a broken install.
    while (poll(&watch, 1, 20000) > 0) {
        char c = 0;
        // Collects digits up to the newline or the end of the pipe: "99\n" gives DISPLAY ":99".
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        return "Xvfb did not start";
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return {};
}

} // namespace

std::string EnsureDisplay() {
    // The static runs the lambda on the first call only, so a failure is remembered and not tried
    // again.
    static std::string result = [] {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0') {
            return std::string();
        }
        return StartXvfb();
    }();
    return result;
}

// Only the exact value "1" counts; unset, empty or "true" give false.
bool DisplayRequired() {
    const char* value = std::getenv("OBLIMAR_REQUIRE_DISPLAY");
    return value != nullptr && std::string(value) == "1";
}

} // namespace ob::test
