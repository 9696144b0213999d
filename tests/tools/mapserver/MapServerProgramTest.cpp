/*
 * Starts the map server as a separate process and checks it from outside, through its first output
 * line, its HTTP answers and its exit codes. Program owns the process and the read end of a pipe
 * on its standard output; FirstLine reads that pipe, and Finish collects the exit code. The
 * destructor kills a process that was never finished, so a failed assertion leaves no server
 * running.
 */
#include "support/TempDir.h"
#include "tools/mapserver/RawHttp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it passes the test's own environment on to the
// child.
extern char** environ;

namespace ob::mapserver {
namespace {

// The program, running with its standard output on a pipe.
struct Program {
    pid_t pid = -1;
    int output = -1;

    explicit Program(const std::vector<std::string>& arguments) {
        int pipes[2];
        // Close-on-exec keeps both original ends out of the child; the copy that dup2 makes on
        // standard output stays open there.
        if (::pipe2(pipes, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        std::vector<std::string> all = {OBLIMAR_MAPSERVER_BINARY};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) {
            // These pointers refer to the strings in `all`, which must not change until the spawn
            // has returned.
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, OBLIMAR_MAPSERVER_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipes[1]);
        // The parent's write end is closed by now, so reading reports end of file once the child
        // exits.
        output = pipes[0];
    }

    ~Program() {
        // The check matters: kill with -1 would signal every process the user may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) {
            ::close(output);
        }
    }

    // The first line written, waiting at most `seconds` of real time for it.
    std::string FirstLine(double seconds = 20.0) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{output, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is looked at again even when nothing
            // arrives.
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = ::read(output, buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        // Without a newline, find gives npos and substr returns all the text read so far.
        return text.substr(0, text.find('\n'));
    }

    // Sends `signal` and waits for the exit code (-1 when it did not exit normally).
    int Finish(int signal) {
        // Zero sends nothing and just waits, for runs expected to end by themselves.
        if (signal != 0) {
            ::kill(pid, signal);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Once reaped, the number may be reused by another process, so the destructor must not
        // kill it.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(MapServerProgram, ServesTheRootGivenUntilTerminated) {
    ob::test::TempDir dir;
    std::ofstream(dir / "hello.txt") << "hello";
    // Port 0 lets the system pick a free port, which is then read from the announced address.
    Program program({"--root", dir.Path().string(), "--port", "0"});
    ASSERT_GT(program.pid, 0);
    const std::string line = program.FirstLine();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) << line;
    const int port = std::stoi(match[1].str());
    const test::RawAnswer answer = test::RawRequest(port, "GET", "/hello.txt", {{"Range", "bytes=1-3"}});
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.body, "ell");
    EXPECT_EQ(program.Finish(SIGTERM), 0);
}

TEST(MapServerProgram, RefusesBadArguments) {
    ob::test::TempDir dir;
    // 65536 is one above the highest port. Bad arguments exit with 2, a missing root folder with
    // 1.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--port", "80"},
        {"--root"},
        {"--root", dir.Path().string(), "--port", "65536"},
        {"--root", dir.Path().string(), "--port", "12a"},
        {"--root", dir.Path().string(), "--verbose"},
    };
    for (const auto& arguments : cases) {
        Program program(arguments);
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.Finish(0), 2) << (arguments.empty() ? "(none)" : arguments.back());
    }
    Program missingRoot({"--root", (dir / "missing").string(), "--port", "0"});
    EXPECT_EQ(missingRoot.Finish(0), 1);
}

} // namespace
} // namespace ob::mapserver
