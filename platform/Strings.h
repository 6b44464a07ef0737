// Lists of lines: the abstract `TStrings` and the list that keeps its own lines,
// `TStringList`.
//
// Text and lines relate by two rules that the whole code base relies on:
//   - `SetText` replaces all lines with the lines of a text: a line runs up to the first
//     CR, LF or NUL; then one CR and after it one LF are skipped, so CR LF, CR and LF
//     each end one line and LF CR ends two; a line break at the very end adds no empty
//     line; the first NUL ends the text.
//   - `Text` joins the lines, each one (the last included) followed by CR LF.
//
// Changes can be bracketed (`BeginUpdate`/`EndUpdate`, nesting); `TStringList` tells
// its listeners only at the outermost opening and closing, and around single changes
// made outside a bracket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace platform {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings {
 public:
  virtual ~TStrings();
  virtual std::int32_t Count() const = 0;
  virtual const std::string& operator[](std::int32_t Index) const = 0;
  virtual void Add(const std::string& S) = 0;
  // As `Add`, taking the string over where the list can; text replacement adds this way.
  virtual void Add(std::string&& S) { Add(static_cast<const std::string&>(S)); }
  virtual void Clear() = 0;

  void BeginUpdate();
  void EndUpdate();
  std::int32_t UpdateCount() const { return FUpdateCount; }

  std::string Text() const;
  void SetText(const std::string& Text);

  // Plain 8-bit loads and saves of the joined text.
  virtual void LoadFromFile(const std::string& FileName);
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToFile(const std::string& FileName);
  virtual void SaveToStream(TStream& Stream);

 protected:
  // Called at the outermost opening (true) and closing (false) of the bracket.
  virtual void SetUpdateState(bool Updating);

 private:
  std::int32_t FUpdateCount = 0;
};

// Keeps the bracket open for a scope, closing it also when an exception passes.
class TUpdateScope {
 public:
  explicit TUpdateScope(TStrings& Strings) : FStrings(Strings) { FStrings.BeginUpdate(); }
  ~TUpdateScope() { FStrings.EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TStrings& FStrings;
};

class TStringList : public TStrings {
 public:
  std::function<void()> OnChanging;  // before a change
  std::function<void()> OnChange;    // after a change

  std::int32_t Count() const override;
  const std::string& operator[](std::int32_t Index) const override;  // ERangeError outside
  // Appends, or in a sorted list inserts in order under the duplicates rule; raises
  // EStringListError "String list does not allow duplicates" for dupError.
  void Add(const std::string& S) override;
  void Add(std::string&& S) override;
  void Clear() override;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  // Sorted lists compare without regard to ASCII case unless this is set.
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);

 protected:
  void SetUpdateState(bool Updating) override;

 private:
  void Changing();
  void Changed();
  int Compare(const std::string& A, const std::string& B) const;
  void Sort();

  std::vector<std::string> FLines;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

}  // namespace platform
