#include "encodings/Converters.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "encodings/Kind_p.h"
#include "encodings/Utf7_p.h"
#include "platform/CodePages.h"

namespace TestEncoding1 {

using platform::TByteOrder;

namespace {

[[noreturn]] void Fail(const std::string& Message) { throw EEncodingError(Message); }

std::int32_t Fit(std::int64_t Value) {
  if (Value > INT32_MAX || Value < 0) throw platform::ERangeError();
  return static_cast<std::int32_t>(Value);
}

std::string Hex(const TBytes& Bytes) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  for (const std::uint8_t B : Bytes) {
    if (!Text.empty()) Text += ' ';
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  }
  return Text;
}

std::string FaultMessage(EConversionError::TKind Kind, std::int64_t Offset, const TBytes& Bytes) {
  return std::string(Kind == EConversionError::TKind::Malformed ? "Malformed input" : "Unmappable character") +
         " at byte " + std::to_string(Offset) + ": " + Hex(Bytes);
}

constexpr std::uint32_t Utf7 = 65000, Utf8 = 65001;
constexpr char16_t Replacement = 0xFFFD;

bool IsHigh(char16_t U) { return U >= 0xD800 && U < 0xDC00; }
bool IsLow(char16_t U) { return U >= 0xDC00 && U < 0xE000; }

char16_t LoadUnit(const std::uint8_t* P, TByteOrder Order) {
  return Order == TByteOrder::LittleEndian ? static_cast<char16_t>(P[0] | (P[1] << 8))
                                           : static_cast<char16_t>((P[0] << 8) | P[1]);
}
void StoreUnit(std::uint8_t* P, char16_t U) {  // little-endian, the order of the pivot
  P[0] = static_cast<std::uint8_t>(U);
  P[1] = static_cast<std::uint8_t>(U >> 8);
}

// One end of a conversion: UTF-16 in a byte order, a code page's text (UTF-7 and UTF-8
// included, 0 the system's), or the system code page's text copied as it is, which is
// what `TMBCSEncoding` stands for.
struct TForm {
  enum class TType : std::uint8_t { Copy, Utf16, Page } Type = TType::Copy;
  std::uint32_t Page = 0;
  TByteOrder Order = TByteOrder::LittleEndian;
};

void CheckPage(std::uint32_t Page) {
  if (Page != Utf7 && Page != Utf8 && !platform::CodePageAbilities(Page).Cuts)
    Fail("Code page " + std::to_string(Page == 0 ? platform::SystemCodePage() : Page) +
         " cannot be converted in pieces");
}

TForm FormOf(const TEncoding& Encoding) {
  using TType = detail::TEncodingKind::TType;
  const detail::TEncodingKind Kind = detail::KindOf(Encoding);
  if (Kind.Type == TType::Utf16) return {TForm::TType::Utf16, 0, TByteOrder::LittleEndian};
  if (Kind.Type == TType::Utf16BigEndian) return {TForm::TType::Utf16, 0, TByteOrder::BigEndian};
  if (Kind.Type == TType::Copy) return {TForm::TType::Copy, 0};
  // The whole-text conversions of a UTF instance with flags convert nothing (the
  // platform takes no flags); in pieces they would mean something else.
  if (Kind.Type == TType::Page && Kind.Flags == 0) {
    CheckPage(Kind.Page);
    return {TForm::TType::Page, Kind.Page};
  }
  Fail("Encoding cannot be converted in pieces");
}

// The most bytes one UTF-16 code unit takes in a form.
std::int32_t UnitBytes(const TForm& Form) {
  if (Form.Type == TForm::TType::Utf16) return 2;
  if (Form.Page == Utf8) return 3;
  if (Form.Page == Utf7) return 5;
  return platform::CodePageMaxCharSize(Form.Page).value_or(2);
}

struct TFault {
  std::int32_t At, Length;
  EConversionError::TKind Kind;
};

}  // namespace

EConversionError::EConversionError(TKind Kind, std::int64_t Offset, TBytes Bytes)
    : EEncodingError(FaultMessage(Kind, Offset, Bytes)), FKind(Kind), FOffset(Offset), FBytes(std::move(Bytes)) {}

// ---------------------------------------------------------------------------

struct TConverter::TState {
  enum class TPath : std::uint8_t { Copy, ToUtf8, FromUtf8, Pivot };

  TConvertOptions Options;
  const TEncoding* FromEncoding;  // null until detected
  const TEncoding& ToEncoding;
  TForm Src, Dst;
  TPath Path = TPath::Pivot;
  bool Detect;
  bool HeadDone = false, MarkDone = false, Spent = false;
  std::int64_t Taken = 0;           // bytes given since the text began
  std::int64_t Offset = 0;          // the input offset of the next byte not yet converted
  std::vector<std::uint8_t> Carry;  // input held back, from `Offset` on
  std::vector<std::uint8_t> Pivot;  // UTF-16 LE: the units held back, then new ones
  std::int32_t Held = 0;            // units held back at the front of `Pivot`
  bool OpenRun = false;             // `Carry` is a UTF-7 base64 run not yet ended
  // A UTF-7 run longer than `RunLimit` is converted as it comes, eight characters (three
  // whole units, no bits left over) at a time; what follows goes on behind a '+' of the
  // converter's own, which reads as the same run going on as long as a base64 character
  // follows it, and one always does.
  bool Resumed = false;                  // `Carry` starts with that '+'; `Offset` counts it
  bool CutInRun = false;                 // the block being converted ends inside a run
  bool HighAtCut = false;                // strict: a high surrogate ended the run's last block
  bool PairedAtCut = false;              // strict: this block's first unit is that one's partner
  std::int64_t RunOffset = 0;            // the '+' of a cut run
  TBytes RunHead;                        // its first bytes, to show when it is bad
  std::vector<std::uint8_t> Lines;       // the units with their line breaks made over
  std::vector<std::uint8_t> Scratch;     // for finding a fault
  const std::uint8_t* OutEnd = nullptr;  // the end of the caller's room, during a call

  std::int32_t Room(const char* At) const {
    return static_cast<std::int32_t>(OutEnd - reinterpret_cast<const std::uint8_t*>(At));
  }

  TState(const TEncoding* From, const TEncoding& To, TConvertOptions AOptions)
      : Options(AOptions), FromEncoding(From), ToEncoding(To), Detect(From == nullptr) {
    Dst = FormOf(To);
    if (From != nullptr) Src = FormOf(*From);
    if (Detect || Src.Type == TForm::TType::Copy || Dst.Type == TForm::TType::Copy) CheckPage(0);
    ChoosePath();
  }

  void ChoosePath() {
    // The system code page's own text meets another form as that page's text.
    if (Src.Type == TForm::TType::Copy && Dst.Type == TForm::TType::Copy && !Options.Strict &&
        Options.LineBreaks == TLineBreaks::Keep) {
      Path = TPath::Copy;
      return;
    }
    if (Src.Type == TForm::TType::Copy) Src = {TForm::TType::Page, 0};
    if (Dst.Type == TForm::TType::Copy) Dst = {TForm::TType::Page, 0};
    Path = TPath::Pivot;
    if (Options.LineBreaks != TLineBreaks::Keep || Src.Type != TForm::TType::Page || Dst.Type != TForm::TType::Page)
      return;
    // A page and UTF-8 have a step of their own, which gives what the step through
    // UTF-16 gives.
    if (Dst.Page == Utf8 && Src.Page != Utf8 && Src.Page != Utf7 && platform::CodePageAbilities(Src.Page).DirectUtf8)
      Path = TPath::ToUtf8;
    if (Src.Page == Utf8 && Dst.Page != Utf8 && Dst.Page != Utf7 && platform::CodePageAbilities(Dst.Page).DirectUtf8)
      Path = TPath::FromUtf8;
  }

  // --- Where input may be cut.

  // The longest start of the `N` bytes at `S` that converts alone as it does inside any
  // longer text: all of them but an unfinished character (or UTF-7 base64 run) at the end.
  std::int32_t SafeEnd(const std::uint8_t* S, std::int32_t N) const {
    if (N == 0) return 0;
    if (Src.Type == TForm::TType::Utf16) {
      const std::int32_t End = N & ~1;
      return End >= 2 && IsHigh(LoadUnit(S + End - 2, Src.Order)) ? End - 2 : End;
    }
    if (Src.Type == TForm::TType::Copy) return N;
    if (Src.Page == Utf8) {
      for (std::int32_t J = N - 1; J >= 0 && J >= N - 4; --J) {
        if ((S[J] & 0xC0) == 0x80) continue;
        const std::uint8_t Lead = S[J];
        const std::int32_t Length = Lead < 0xC0 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
        return J + Length > N ? J : N;
      }
      return N;
    }
    if (Src.Page == Utf7) {
      bool InBase64 = false;
      std::int32_t RunStart = 0;
      for (std::int32_t I = 0; I < N; ++I) {
        const std::uint8_t B = S[I];
        if (InBase64) {
          if (detail::IsBase64(B)) continue;
          InBase64 = false;
          if (B == '-') continue;
        }
        if (B == '+') {
          InBase64 = true;
          RunStart = I;
        }
      }
      return InBase64 ? RunStart : N;
    }
    // A code page: a lead byte that ends the piece waits for its trail byte.
    const char* const C = reinterpret_cast<const char*>(S);
    if (platform::CodePageMaxCharSize(Src.Page).value_or(1) == 1) return N;
    if (platform::CodePageCut(Src.Page, C, 0, N - 1) != N - 1) return N;
    std::uint8_t Unit[8];
    return platform::CodePageToUtf16(Src.Page, 0, C + N - 1, 1, Unit, 4) == 1 &&
                   LoadUnit(Unit, TByteOrder::LittleEndian) != Replacement
               ? N
               : N - 1;
  }

  // The units of the `Count` at `U` that may be converted now: all but a high
  // surrogate at the end, a CR whose LF may follow, and for UTF-7 whatever follows the
  // last unit that its encoder writes as itself, outside a base64 run.
  std::int32_t SafeUnits(const std::uint8_t* U, std::int32_t Count, TByteOrder Order) const {
    std::int32_t End = Count;
    if (Dst.Type == TForm::TType::Page && Dst.Page == Utf7) {
      while (End > 0) {
        const char16_t C = LoadUnit(U + 2 * (End - 1), Order);
        if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9')) break;
        --End;
      }
    }
    if (End > 0 && Options.LineBreaks != TLineBreaks::Keep && LoadUnit(U + 2 * (End - 1), Order) == '\r') --End;
    if (End > 0 && IsHigh(LoadUnit(U + 2 * (End - 1), Order))) --End;
    return End;
  }

  // --- Conversion of whole stretches.

  // Converts [S, S + N), which begins where a character does and, unless `Final`, ends
  // where one does, block by block so that the UTF-16 in between stays in the cache.
  std::int32_t ConvertRegion(const std::uint8_t* S, std::int32_t N, bool Final, std::uint8_t* Out) {
    constexpr std::int32_t Block = 64 * 1024;
    std::int32_t Written = 0, From = 0;
    while (N - From > Block) {
      std::int32_t End = From + SafeEnd(S + From, Block);
      if (End == From) End = N;  // one UTF-7 run fills the block
      Written += ConvertBlock(S + From, End - From, Final && End == N, Out + Written);
      From = End;
      if (From == N) return Written;
    }
    return Written + ConvertBlock(S + From, N - From, Final, Out + Written);
  }

  std::int32_t ConvertBlock(const std::uint8_t* S, std::int32_t N, bool Final, std::uint8_t* Out) {
    const char* const C = reinterpret_cast<const char*>(S);
    char* const O = reinterpret_cast<char*>(Out);
    std::int32_t Written = 0;
    switch (Path) {
      case TPath::Copy:
        if (N > 0) std::memcpy(Out, S, static_cast<std::size_t>(N));
        Written = N;
        break;
      case TPath::ToUtf8:
        Written = N == 0 ? 0 : platform::CodePageToUtf8(Src.Page, C, N, O, Room(O));
        if (Options.Strict && Written >= 3) {
          static const char Mark[] = "\xEF\xBF\xBD";
          if (std::search(O, O + Written, Mark, Mark + 3) != O + Written) Check(S, N);
        }
        break;
      case TPath::FromUtf8:
        Written = N == 0 ? 0 : platform::Utf8ToCodePage(Dst.Page, C, N, O, Room(O));
        if (Options.Strict && std::count(O, O + Written, '?') != std::count(C, C + N, '?')) Check(S, N);
        break;
      case TPath::Pivot:
        Written = ConvertThroughUtf16(S, N, Final, Out);
        break;
    }
    Offset += N;
    return Written;
  }

  std::int32_t ConvertThroughUtf16(const std::uint8_t* S, std::int32_t N, bool Final, std::uint8_t* Out) {
    // The units: the input itself where it is UTF-16 and nothing is held back.
    const std::uint8_t* U;
    std::int32_t Count;
    TByteOrder Order = TByteOrder::LittleEndian;
    const bool MakeBreaks = Options.LineBreaks != TLineBreaks::Keep;
    if (Src.Type == TForm::TType::Utf16 && Held == 0 && !MakeBreaks) {
      U = S;
      Count = N / 2;
      Order = Src.Order;
    } else {
      const std::size_t Need = 2 * (static_cast<std::size_t>(Held) + static_cast<std::size_t>(N) + 1);
      if (Pivot.size() < Need) Pivot.resize(Need);
      std::uint8_t* const New = Pivot.data() + 2 * Held;
      std::int32_t Decoded = 0;
      if (Src.Type == TForm::TType::Utf16) {
        for (std::int32_t I = 0; I + 1 < N; I += 2) StoreUnit(New + I, LoadUnit(S + I, Src.Order));
        Decoded = N / 2;
      } else if (N > 0) {
        const char* const C = reinterpret_cast<const char*>(S);
        Decoded = Src.Page == Utf7 ? detail::Utf7ToUtf16(0, C, N, New, N + 1)
                                   : platform::CodePageToUtf16(Src.Page, 0, C, N, New, N + 1);
      }
      U = Pivot.data();
      Count = Held + Decoded;
    }
    const bool OddByte = Final && N % 2 == 1 && Src.Type == TForm::TType::Utf16;
    if (Options.Strict) {
      // A surrogate pair may straddle the cut of a long UTF-7 run: each side is checked
      // knowing the other.
      std::int32_t From = Held, To = Count;
      PairedAtCut = HighAtCut;
      if (HighAtCut) {
        HighAtCut = false;
        if (Count == Held || !IsLow(LoadUnit(U + 2 * Held, Order))) RunFault();
        ++From;
      }
      if (CutInRun && To > From && IsHigh(LoadUnit(U + 2 * (To - 1), Order))) {
        --To;
        HighAtCut = true;
      }
      if (OddByte || Suspicious(U + 2 * From, To - From, Order)) Check(S, N);
      PairedAtCut = false;
    }
    const std::int32_t End = Final ? Count : SafeUnits(U, Count, Order);

    // Line breaks made over, into `Lines`.
    const std::uint8_t* E = U;
    std::int32_t EndUnits = End;
    if (MakeBreaks) {
      if (Lines.size() < 4 * static_cast<std::size_t>(End)) Lines.resize(4 * static_cast<std::size_t>(End));
      std::uint8_t* const L = Lines.data();
      std::int32_t K = 0;
      const auto Break = [&] {
        if (Options.LineBreaks == TLineBreaks::CrLf) StoreUnit(L + 2 * K++, u'\r');
        StoreUnit(L + 2 * K++, u'\n');
      };
      for (std::int32_t I = 0; I < End; ++I) {
        const char16_t C = LoadUnit(U + 2 * I, Order);
        if (C == u'\r') {
          if (I + 1 < End && LoadUnit(U + 2 * (I + 1), Order) == u'\n') ++I;
          Break();
        } else if (C == u'\n') {
          Break();
        } else {
          StoreUnit(L + 2 * K++, C);
        }
      }
      E = L;
      EndUnits = K;
    }

    std::int32_t Written = 0;
    if (Dst.Type == TForm::TType::Utf16) {
      for (std::int32_t I = 0; I < EndUnits; ++I) {
        const char16_t C = LoadUnit(E + 2 * I, Order);
        Out[2 * I] = static_cast<std::uint8_t>(Dst.Order == TByteOrder::LittleEndian ? C : C >> 8);
        Out[2 * I + 1] = static_cast<std::uint8_t>(Dst.Order == TByteOrder::LittleEndian ? C >> 8 : C);
      }
      Written = 2 * EndUnits;
    } else if (EndUnits > 0) {
      char* const O = reinterpret_cast<char*>(Out);
      Written = platform::Utf16ToCodePage(Dst.Page, 0, E, EndUnits, Order, O, Room(O));
      if (Options.Strict && Dst.Page != Utf7 && Dst.Page != Utf8) {
        std::int64_t Questions = 0;
        for (std::int32_t I = 0; I < EndUnits; ++I) Questions += LoadUnit(E + 2 * I, Order) == u'?';
        if (std::count(O, O + Written, '?') != Questions) Check(S, N);
      }
    }

    // The units held back go to the front of the pivot.
    const std::int32_t Keep = Count - End;
    if (Keep > 0) {
      std::uint8_t Tail[16];
      std::vector<std::uint8_t> LongTail;
      std::uint8_t* T = Tail;
      if (Keep > 8) {
        LongTail.resize(2 * static_cast<std::size_t>(Keep));
        T = LongTail.data();
      }
      for (std::int32_t I = 0; I < Keep; ++I) StoreUnit(T + 2 * I, LoadUnit(U + 2 * (End + I), Order));
      if (Pivot.size() < 2 * static_cast<std::size_t>(Keep)) Pivot.resize(2 * static_cast<std::size_t>(Keep));
      std::memcpy(Pivot.data(), T, 2 * static_cast<std::size_t>(Keep));
    }
    Held = Keep;
    return Written;
  }

  // Whether the units may hold bad input: U+FFFD or a surrogate without its partner.
  static bool Suspicious(const std::uint8_t* U, std::int32_t Count, TByteOrder Order) {
    for (std::int32_t I = 0; I < Count; ++I) {
      const char16_t C = LoadUnit(U + 2 * I, Order);
      if (C < 0xD800) continue;
      if (C == Replacement || IsLow(C)) return true;
      if (IsHigh(C)) {
        if (I + 1 == Count) return true;  // its partner is in no later block either
        if (!IsLow(LoadUnit(U + 2 * (I + 1), Order))) return true;
        ++I;
      }
    }
    return false;
  }

  // --- Strict mode: where exactly the first bad input lies.

  // Raises at the first bad input of [S, S + N), which begins at `Offset`; returns when
  // every replacement seen there stands for itself.
  void Check(const std::uint8_t* S, std::int32_t N) {
    if (const std::optional<TFault> Fault = FindFault(S, N)) {
      if ((Resumed || CutInRun) && S == Carry.data() && Fault->At == 0) RunFault();
      Spent = true;
      // A UTF-7 run shows its first bytes only: it may be far longer than anyone reads.
      const std::int32_t Shown =
          Src.Type == TForm::TType::Page && Src.Page == Utf7 ? std::min(Fault->Length, RunHeadBytes) : Fault->Length;
      throw EConversionError(Fault->Kind, Offset + Fault->At, TBytes(S + Fault->At, S + Fault->At + Shown));
    }
  }

  [[noreturn]] void RunFault() {
    Spent = true;
    throw EConversionError(EConversionError::TKind::Malformed, RunOffset, RunHead);
  }

  static constexpr std::int32_t RunHeadBytes = 16, RunLimit = 4096;

  // Converts all of the open UTF-7 run in `Carry` but its last one to eight characters.
  std::int32_t ConvertOpenRun(std::uint8_t* Out) {
    const auto Chars = static_cast<std::int32_t>(Carry.size()) - 1;
    const std::int32_t Whole = (Chars - 1) / 8 * 8;
    if (Whole == 0) return 0;
    if (!Resumed) {
      RunOffset = Offset;
      RunHead.assign(Carry.begin(), Carry.begin() + std::min<std::ptrdiff_t>(RunHeadBytes, 1 + Whole));
    }
    CutInRun = true;
    const std::int32_t Written = ConvertBlock(Carry.data(), 1 + Whole, false, Out);
    CutInRun = false;
    Offset -= 1;  // the '+' put back in front of the rest
    Carry.erase(Carry.begin() + 1, Carry.begin() + 1 + Whole);
    Carry[0] = '+';
    Resumed = true;
    return Written;
  }

  std::int32_t Decode(const std::uint8_t* S, std::int32_t N) {
    Scratch.resize(2 * static_cast<std::size_t>(N) + 2);
    const char* const C = reinterpret_cast<const char*>(S);
    return Src.Page == Utf7 ? detail::Utf7ToUtf16(0, C, N, Scratch.data(), N + 1)
                            : platform::CodePageToUtf16(Src.Page, 0, C, N, Scratch.data(), N + 1);
  }

  std::optional<TFault> FindFault(const std::uint8_t* S, std::int32_t N) {
    using TKind = EConversionError::TKind;
    const bool Questions = Dst.Type == TForm::TType::Page && Dst.Page != Utf7 && Dst.Page != Utf8;
    std::uint8_t Single[8];
    for (std::int32_t I = 0; I < N;) {
      std::int32_t Length = 1, Count = 0;
      bool Bad = false;
      const std::uint8_t* U = Single;
      TByteOrder Order = TByteOrder::LittleEndian;
      if (Src.Type == TForm::TType::Utf16) {
        U = S + I;
        Order = Src.Order;
        if (N - I < 2) {
          Bad = true;
        } else {
          const char16_t C = LoadUnit(S + I, Src.Order);
          Length = 2;
          Count = 1;
          if (IsHigh(C) && N - I >= 4 && IsLow(LoadUnit(S + I + 2, Src.Order))) {
            Length = 4;
            Count = 2;
          } else {
            Bad = IsHigh(C) || IsLow(C);
          }
        }
      } else {
        if (Src.Page == Utf8) {
          bool WellFormed;
          Length = platform::Utf8SequenceAt(reinterpret_cast<const char*>(S + I), N - I, WellFormed);
          Bad = !WellFormed;
        } else if (Src.Page == Utf7) {
          if (S[I] == '+') {
            while (I + Length < N && detail::IsBase64(S[I + Length])) ++Length;
            if (I + Length < N && S[I + Length] == '-') ++Length;
          }
        } else if (I + 1 < N) {
          Length = platform::CodePageCut(Src.Page, reinterpret_cast<const char*>(S), I, I + 1) == I + 1 ? 1 : 2;
        }
        if (!Bad) {
          Count = Decode(S + I, Length);
          U = Scratch.data();
          // The partner of a high surrogate before a cut in the run is no fault.
          for (std::int32_t K = I == 0 && PairedAtCut ? 1 : 0; K < Count && !Bad; ++K) {
            const char16_t C = LoadUnit(U + 2 * K, Order);
            const bool Paired = IsHigh(C) && K + 1 < Count && IsLow(LoadUnit(U + 2 * K + 2, Order));
            // A U+FFFD that UTF-8 spells out is text; anywhere else it marks bad input.
            Bad = (C == Replacement && Src.Page != Utf8) || (IsHigh(C) && !Paired) || IsLow(C);
            K += Paired;
          }
        }
      }
      if (Bad) return TFault{I, Length, TKind::Malformed};
      if (Questions) {
        for (std::int32_t K = 0; K < Count;) {
          const char16_t C = LoadUnit(U + 2 * K, Order);
          const std::int32_t Units = IsHigh(C) && K + 1 < Count ? 2 : 1;
          char Bytes[16];
          const std::int32_t Made = platform::Utf16ToCodePage(Dst.Page, 0, U + 2 * K, Units, Order, Bytes, 16);
          if (C != u'?' && std::find(Bytes, Bytes + Made, '?') != Bytes + Made)
            return TFault{I, Length, TKind::Unmappable};
          K += Units;
        }
      }
      I += Length;
    }
    return std::nullopt;
  }

  // --- The start of a text: its mark.

  std::size_t HeadNeed() const {
    if (Detect) return 3;
    return Options.SkipMark ? FromEncoding->ByteOrderMark().size() : 0;
  }

  void ResolveHead() {
    std::size_t Skip = 0;
    if (Detect) {
      const TBytes Head(Carry.begin(), Carry.end());
      FromEncoding = nullptr;
      Skip = static_cast<std::size_t>(TEncoding::DetectByteOrderMark(Head, FromEncoding));
      Src = FormOf(*FromEncoding);
      ChoosePath();
    } else if (Options.SkipMark) {
      const TBytes Mark = FromEncoding->ByteOrderMark();
      if (!Mark.empty() && Carry.size() >= Mark.size() && std::equal(Mark.begin(), Mark.end(), Carry.begin()))
        Skip = Mark.size();
    }
    Carry.erase(Carry.begin(), Carry.begin() + static_cast<std::ptrdiff_t>(Skip));
    Offset += static_cast<std::int64_t>(Skip);
    HeadDone = true;
  }

  std::int32_t WriteMark(std::uint8_t* Out) {
    if (MarkDone || !HeadDone) return 0;
    MarkDone = true;
    if (!Options.WriteMark) return 0;
    const TBytes Mark = ToEncoding.ByteOrderMark();
    if (!Mark.empty()) std::memcpy(Out, Mark.data(), Mark.size());
    return static_cast<std::int32_t>(Mark.size());
  }

  void Restart() {
    HeadDone = MarkDone = false;
    Taken = Offset = 0;
    Carry.clear();
    Held = 0;
    OpenRun = Resumed = CutInRun = HighAtCut = PairedAtCut = false;
    if (Detect) FromEncoding = nullptr;
  }
};

TConverter::TConverter(const TEncoding* From, const TEncoding& To, TConvertOptions Options)
    : F(std::make_unique<TState>(From, To, Options)) {}
TConverter::~TConverter() = default;

std::int32_t TConverter::MaxBytesFor(std::int32_t ByteCount) const {
  const std::int64_t In = static_cast<std::int64_t>(ByteCount) + static_cast<std::int64_t>(F->Carry.size()) + 4;
  const std::int64_t Units = In + F->Held + 1;
  const std::int64_t PerUnit = std::max<std::int64_t>(UnitBytes(F->Dst), 3);
  return Fit(Units * PerUnit * (F->Options.LineBreaks == TLineBreaks::CrLf ? 2 : 1) + 16);
}

std::int32_t TConverter::Convert(const std::uint8_t* Bytes, std::int32_t ByteCount, std::uint8_t* Out,
                                 std::int32_t OutCount) {
  TState& S = *F;
  if (S.Spent) throw EEncodingError("The converter stopped at bad input");
  if (ByteCount <= 0) return 0;
  S.OutEnd = Out + OutCount;
  S.Taken += ByteCount;
  if (!S.HeadDone) {
    const std::size_t Need = S.HeadNeed();
    const auto Take = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(ByteCount), Need - std::min(Need, S.Carry.size())));
    S.Carry.insert(S.Carry.end(), Bytes, Bytes + Take);
    Bytes += Take;
    ByteCount -= Take;
    if (S.Carry.size() < Need) return 0;
    S.ResolveHead();
  }
  std::int32_t Written = S.WriteMark(Out);
  // A run that goes on through the whole piece is only appended: scanning it all again
  // for each piece would take time that grows with the square of the run.
  if (S.OpenRun && !S.Carry.empty() &&
      std::all_of(Bytes, Bytes + ByteCount, [](std::uint8_t B) { return detail::IsBase64(B); })) {
    S.Carry.insert(S.Carry.end(), Bytes, Bytes + ByteCount);
    if (S.Carry.size() > TState::RunLimit) Written += S.ConvertOpenRun(Out + Written);
    return Written;
  }
  S.OpenRun = false;
  // What was held back, completed from the start of this piece.
  while (!S.Carry.empty() && ByteCount > 0) {
    const auto Old = static_cast<std::int32_t>(S.Carry.size());
    const std::int32_t Take = std::min(ByteCount, std::max(16, Old));
    S.Carry.insert(S.Carry.end(), Bytes, Bytes + Take);
    const std::int32_t End = S.SafeEnd(S.Carry.data(), static_cast<std::int32_t>(S.Carry.size()));
    if (End > 0) Written += S.ConvertRegion(S.Carry.data(), End, false, Out + Written);
    if (End >= Old) {
      Bytes += End - Old;
      ByteCount -= End - Old;
      S.Carry.clear();
      S.Resumed = false;
    } else {
      S.Carry.erase(S.Carry.begin(), S.Carry.begin() + End);
      S.Resumed = S.Resumed && End == 0;
      Bytes += Take;
      ByteCount -= Take;
    }
  }
  if (S.Carry.empty() && ByteCount > 0) {
    const std::int32_t End = S.SafeEnd(Bytes, ByteCount);
    Written += S.ConvertRegion(Bytes, End, false, Out + Written);
    S.Carry.assign(Bytes + End, Bytes + ByteCount);
  }
  // For a UTF-7 source only an open run is held back.
  S.OpenRun = S.Src.Type == TForm::TType::Page && S.Src.Page == Utf7 && !S.Carry.empty();
  if (S.OpenRun && S.Carry.size() > TState::RunLimit) Written += S.ConvertOpenRun(Out + Written);
  return Written;
}

std::int32_t TConverter::Flush(std::uint8_t* Out, std::int32_t OutCount) {
  TState& S = *F;
  if (S.Spent) throw EEncodingError("The converter stopped at bad input");
  S.OutEnd = Out + OutCount;
  if (!S.HeadDone) S.ResolveHead();
  std::int32_t Written = S.WriteMark(Out);
  Written += S.ConvertRegion(S.Carry.data(), static_cast<std::int32_t>(S.Carry.size()), true, Out + Written);
  S.Restart();
  return Written;
}

void TConverter::Convert(const std::uint8_t* Bytes, std::int32_t ByteCount, TBytes& Out) {
  const std::size_t Old = Out.size();
  Out.resize(Old + static_cast<std::size_t>(MaxBytesFor(ByteCount)));
  const std::int32_t Written = Convert(Bytes, ByteCount, Out.data() + Old, static_cast<std::int32_t>(Out.size() - Old));
  Out.resize(Old + static_cast<std::size_t>(Written));
}

void TConverter::Flush(TBytes& Out) {
  const std::size_t Old = Out.size();
  Out.resize(Old + static_cast<std::size_t>(MaxBytesFor(0)));
  const std::int32_t Written = Flush(Out.data() + Old, static_cast<std::int32_t>(Out.size() - Old));
  Out.resize(Old + static_cast<std::size_t>(Written));
}

bool TConverter::CutsIntoParts() const {
  const TState& S = *F;
  const auto IsUtf7 = [](const TForm& Form) { return Form.Type == TForm::TType::Page && Form.Page == Utf7; };
  return !S.Detect && S.Options.LineBreaks == TLineBreaks::Keep && !IsUtf7(S.Src) && !IsUtf7(S.Dst);
}

std::int32_t TConverter::PartEnd(const std::uint8_t* Bytes, std::int32_t ByteCount) const {
  return CutsIntoParts() ? F->SafeEnd(Bytes, ByteCount) : -1;
}

std::int64_t TConverter::BytesTaken() const { return F->Taken; }
const TEncoding* TConverter::Source() const { return F->HeadDone || !F->Detect ? F->FromEncoding : nullptr; }

// ---------------------------------------------------------------------------

namespace {
TConvertOptions PlainOptions(bool Strict) {
  TConvertOptions Options;
  Options.Strict = Strict;
  Options.SkipMark = false;
  return Options;
}
}  // namespace

TDecoder::TDecoder(const TEncoding& Encoding, bool Strict)
    : FConverter(&Encoding, *TEncoding::SharedAnsi(), PlainOptions(Strict)) {}

void TDecoder::Convert(const std::uint8_t* Bytes, std::int32_t ByteCount, std::string& Chars) {
  TBytes Out;
  FConverter.Convert(Bytes, ByteCount, Out);
  Chars.append(Out.begin(), Out.end());
}

void TDecoder::Flush(std::string& Chars) {
  TBytes Out;
  FConverter.Flush(Out);
  Chars.append(Out.begin(), Out.end());
}

TEncoder::TEncoder(const TEncoding& Encoding, bool Strict)
    : FConverter(TEncoding::SharedAnsi(), Encoding, PlainOptions(Strict)) {}

void TEncoder::Convert(const char* Chars, std::int32_t CharCount, TBytes& Bytes) {
  FConverter.Convert(reinterpret_cast<const std::uint8_t*>(Chars), CharCount, Bytes);
}

void TEncoder::Flush(TBytes& Bytes) { FConverter.Flush(Bytes); }

}  // namespace TestEncoding1
