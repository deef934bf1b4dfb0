#pragma once

// Help texts and usage errors of the command and its subcommands.

#include <string_view>

namespace fw::command {

// The help of "" (the command itself) or of a command: "run", "batch", "describe", ...
std::string_view HelpText(std::string_view command);

// Prints the help on standard output; exit status 0.
int ShowHelp(std::string_view command);

// Prints "framewright[ COMMAND]: MESSAGE" and where to find the help on standard error; exit
// status 2.
int UsageError(std::string_view command, std::string_view message);

// Prints "framewright: MESSAGE" on standard error.
void PrintError(std::string_view message);

}  // namespace fw::command
