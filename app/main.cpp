#include <csignal>

#include "app/Application.h"
#include "platform/CodePages.h"

int main(int Argc, char** Argv) {
  platform::SystemCodePage();     // fixed from the locale before the toolkit adjusts it
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write, not the program
  TApplication Application(Argc, Argv);
  return Application.Run();
}
