#pragma once

#include "app/CommandLine.h"

namespace ob::app {

// Runs the game as the command line asks; returns the process exit code.
int Run(const CommandLine& options);

} // namespace ob::app
