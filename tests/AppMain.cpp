// The window tests' main: the program's own application object, on Qt's offscreen
// platform unless a display is asked for.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/Application.h"

int main(int Argc, char** Argv) {
  ::testing::InitGoogleTest(&Argc, Argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication Application(Argc, Argv);
  return RUN_ALL_TESTS();
}
