#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace foldmatch::platform {

// What a command-line program needs of its system: its arguments, its standard streams, the user's
// interrupt and the terminal.

// The program's arguments as UTF-8 (Windows: the process's own command line split by its rules, so
// that names outside the code page arrive whole; elsewhere `argv` as given), the program's name first.
std::vector<std::string> programArguments(int argc, char** argv);

// Readies the standard streams: bytes pass unchanged (no line-end translation), and a write past the
// file-size limit fails instead of ending the process.
void prepareStandardStreams();

// Calls `handler` (which may only set an atomic flag) when the user interrupts the program (Ctrl+C) or
// it is asked to end.
void onInterrupt(void (*handler)());

// Whether standard error is a terminal, and that terminal's width in columns (80 when unknown).
bool standardErrorIsTerminal();
std::size_t terminalColumns();

}
