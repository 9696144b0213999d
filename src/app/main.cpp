/*
 * Turns the command line into options and hands them to the application, whose result becomes the
 * exit code; a parse error prints the usage to stderr and exits with 2, help exits with 0.
 */
#include "app/App.h"
#include "app/CommandLine.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = ob::app::ParseCommandLine(arguments);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        fmt::print(stderr, "oblimar: {}\n{}", *error, ob::app::UsageText());
        return 2;
    }
    const auto& options = std::get<ob::app::CommandLine>(parsed);
    if (options.help) {
        fmt::print("{}", ob::app::UsageText());
        return 0;
    }
    return ob::app::Run(options);
}
