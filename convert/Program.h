// testencoding-convert: converts files or standard input from one encoding to another,
// in pieces, so any size converts in the same little memory. A file named with -o or
// replaced with -i gets the new content only when the whole conversion succeeded; on
// any failure (bad input under --strict, a full disk, an unreadable input) it keeps
// what it held and the program says why in one line on standard error.
#pragma once

namespace convert {

// Runs the program on a command line (`Args[0]` the program's name) with the given
// standard input, output and error; returns the exit status: 0 done, 1 an input could
// not be read, converted or written, 2 a wrong command line.
int RunConverter(int ArgCount, char** Args, int In, int Out, int Err);

}  // namespace convert
