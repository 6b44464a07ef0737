// The tests' entry. The process takes the user's locale, as the program does, so that
// the system's error texts come in the user's language.
#include <gmock/gmock.h>

#include <clocale>

int main(int Argc, char** Argv) {
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleMock(&Argc, Argv);
  return RUN_ALL_TESTS();
}
