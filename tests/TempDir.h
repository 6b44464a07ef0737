// A fresh folder for a test's files, removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

class TTempDir {
 public:
  TTempDir() {
    std::string Template = (std::filesystem::temp_directory_path() / "testencoding-XXXXXX").string();
    FPath = ::mkdtemp(Template.data());
  }
  ~TTempDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }
  const std::filesystem::path& Path() const { return FPath; }
  // The names in the folder, to show that no temporary file was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> Result;
    for (const auto& Entry : std::filesystem::directory_iterator(FPath))
      Result.push_back(Entry.path().filename().string());
    std::sort(Result.begin(), Result.end());
    return Result;
  }

 private:
  std::filesystem::path FPath;
};

inline void WriteFile(const std::string& Path, const std::string& Content) {
  std::ofstream(Path, std::ios::binary) << Content;
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

}  // namespace testsupport
