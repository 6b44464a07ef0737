// Helpers shared by the tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePages.h"

// The exception type and its exact message in one assertion.
#define EXPECT_THROW_MSG(Statement, Type, Text) \
  EXPECT_THAT([&] { Statement; }, ::testing::ThrowsMessage<Type>(::testing::StrEq(Text)))

namespace testsupport {

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> Values) {
  std::vector<std::uint8_t> Result;
  for (int V : Values) Result.push_back(static_cast<std::uint8_t>(V));
  return Result;
}

inline std::string Chars(std::initializer_list<int> Values) {
  std::string Result;
  for (int V : Values) Result.push_back(static_cast<char>(V));
  return Result;
}

// The system's own text for an error number, as file messages end with it: in the
// process's language (translated on a Russian or Japanese desktop), trailing blanks,
// control characters and periods removed.
inline std::string ErrorText(int Errno) {
  std::string Text = std::strerror(Errno);
  while (!Text.empty() && (static_cast<unsigned char>(Text.back()) <= ' ' || Text.back() == '.')) Text.pop_back();
  return Text;
}

// Skips the current test unless the process runs on system code page `CodePage`.
#define REQUIRE_SYSTEM_CODE_PAGE(CodePage)                                    \
  do {                                                                        \
    if (platform::SystemCodePage() != (CodePage))                             \
      GTEST_SKIP() << "needs system code page " << (CodePage) << " (LC_ALL)"; \
  } while (0)

}  // namespace testsupport
