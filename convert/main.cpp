/*
 * Runs the converter on the process's standard streams, returning its status.
 */
#include <unistd.h>

#include "convert/Program.h"

int main(int argc, char** argv) {
  return convert::RunConverter(argc, argv, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
