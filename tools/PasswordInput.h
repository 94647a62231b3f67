#pragma once
#include <optional>
#include <string>

namespace corvena::tool {

// The password of a command that signs in, when it is not on the command
// line (where every user of the machine can read it in the process list):
// the CORVENA_PASSWORD environment variable when set and not empty, else
// one line of standard input, read with echo off when that is a terminal.
// Empty when neither gives a password.
std::optional<std::string> PasswordFromEnvironmentOrInput();

} // namespace corvena::tool
