/*
 * Implements line lists: TStrings keeps the update-bracket counter and turns lines into text and
 * back, loading and saving through streams by way of Text and SetText. TStringList stores its
 * lines in a vector, keeps them ordered when sorted, and calls its listeners around each change
 * made outside a bracket. A load replaces every line inside one bracket, so a TStringList listener
 * hears a single changing and change pair for it. A save writes the joined text into a
 * TReplaceFileStream and calls Commit only once that write has returned.
 */
#include "platform/Strings.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {
constexpr char LineBreak[] = "\r\n";
constexpr std::size_t LineBreakLength = 2;
}  // namespace

TStrings::~TStrings() = default;

void TStrings::BeginUpdate() {
  // SetUpdateState runs only when the count moves between 0 and 1, so nested brackets call it once
  // on each side.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  --FUpdateCount;
  // The count is decremented before the check, so TStringList's Changed sees 0 and fires.
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

std::string TStrings::Text() const {
  const std::int32_t N = Count();
  std::size_t Length = 0;
  // A first pass sizes the result exactly: the lines "ab" and "" need 4 plus 2, giving
  // "ab\r\n\r\n".
  for (std::int32_t I = 0; I < N; ++I) Length += (*this)[I].size() + LineBreakLength;
  std::string Result;
  Result.reserve(Length);
  for (std::int32_t I = 0; I < N; ++I) {
    Result += (*this)[I];
    Result.append(LineBreak, LineBreakLength);
  }
  return Result;
}

namespace {
// The first CR, LF or NUL from `P` on, or `End`; 16 characters a step.
const char* LineEnd(const char* P, const char* End) {
#if defined(__SSE2__)
  const __m128i Cr = _mm_set1_epi8('\r'), Lf = _mm_set1_epi8('\n'), Nul = _mm_setzero_si128();
  for (; End - P >= 16; P += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    // The movemask puts one bit per byte that matched any of the three characters.
    const int Hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(V, Cr), _mm_cmpeq_epi8(V, Lf)), _mm_cmpeq_epi8(V, Nul)));
    // The lowest set bit is the first hit, so a hit at byte 5 returns P plus 5; a tail shorter
    // than 16 bytes is left to the scalar loop.
    if (Hits != 0) return P + __builtin_ctz(static_cast<unsigned>(Hits));
  }
#endif
  while (P < End && *P != '\r' && *P != '\n' && *P != '\0') ++P;
  return P;
}
}  // namespace

void TStrings::SetText(const std::string& Text) {
  // All of the clearing and adding counts as one change for the listeners.
  const TUpdateScope Update(*this);
  Clear();
  const char* P = Text.data();
  const char* const End = P + Text.size();
  // A NUL ends the text: "a\0b" gives only "a".
  while (P < End && *P != '\0') {
    const char* Start = P;
    P = LineEnd(P, End);
    Add(std::string(Start, P));
    // One CR and then one LF are skipped, so "a\r\n\nb" gives "a", "" and "b".
    if (P < End && *P == '\r') ++P;
    if (P < End && *P == '\n') ++P;
  }
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(Stream);
}

void TStrings::LoadFromStream(TStream& Stream) {
  const TUpdateScope Update(*this);
  // If this read throws, the lines are left untouched and the scope still closes the bracket.
  const std::vector<std::uint8_t> Bytes = ReadRemainder(Stream);
  SetText(std::string(Bytes.begin(), Bytes.end()));
}

void TStrings::SaveToFile(const std::string& FileName) {
  TReplaceFileStream Stream(FileName);
  SaveToStream(Stream);
  // Commit is reached only when the whole text was written; an exception from SaveToStream skips
  // it.
  Stream.Commit();
}

void TStrings::SaveToStream(TStream& Stream) {
  const std::string Joined = Text();
  // Checked before narrowing, since WriteBuffer takes a 32-bit count.
  if (Joined.size() > INT32_MAX) throw ERangeError();
  Stream.WriteBuffer(Joined.data(), static_cast<std::int32_t>(Joined.size()));
}

// ---------------------------------------------------------------------------

std::int32_t TStringList::Count() const { return static_cast<std::int32_t>(FLines.size()); }

const std::string& TStringList::operator[](std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw ERangeError();
  return FLines[static_cast<std::size_t>(Index)];
}

int TStringList::Compare(const std::string& A, const std::string& B) const {
  // Case-sensitive order is plain byte order; the sign of the result is all that callers use.
  if (FCaseSensitive) return A.compare(B);
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    // Only A to Z are folded; bytes from 0x80 up compare as unsigned, so "ab" and "AB" compare
    // equal and "a" orders before "ab".
    const auto Lower = [](char C) { return static_cast<unsigned char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C); };
    if (Lower(A[I]) != Lower(B[I])) return Lower(A[I]) < Lower(B[I]) ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// Copies the string and leaves the insert to the overload that takes it over.
void TStringList::Add(const std::string& S) { Add(std::string(S)); }

void TStringList::Add(std::string&& S) {
  auto Where = FLines.end();
  if (FSorted) {
    // Finds the first line not less than S; an equal line, if any, is found there.
    Where = std::lower_bound(FLines.begin(), FLines.end(), S,
                             [this](const std::string& A, const std::string& B) { return Compare(A, B) < 0; });
    if (Where != FLines.end() && Compare(*Where, S) == 0) {
      if (FDuplicates == TDuplicates::dupIgnore) return;
      if (FDuplicates == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  Changing();
  // Unsorted lists append without any duplicate check; under dupAccept a duplicate goes before its
  // equals.
  FLines.insert(Where, std::move(S));
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list calls no listener.
  if (FLines.empty()) return;
  Changing();
  FLines.clear();
  FLines.shrink_to_fit();
  Changed();
}

void TStringList::Sort() {
  Changing();
  // A stable sort keeps lines that compare equal, such as "a" and "A" without case, in their
  // current order.
  std::stable_sort(FLines.begin(), FLines.end(),
                   [this](const std::string& A, const std::string& B) { return Compare(A, B) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  // Switching sorting off keeps the current order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  // The flag is set first so that the new sort compares by the new rule.
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

void TStringList::SetUpdateState(bool Updating) {
  // Opening calls Changing before the counter rises and closing calls Changed after it falls, so
  // both see 0 and the listeners fire.
  if (Updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  // Single changes inside a bracket stay silent; the bracket itself gives the notice.
  if (UpdateCount() == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange();
}

}  // namespace platform
