// The code-page conversions of every supported page, both ways and in both byte orders:
// counts agree with conversions, a buffer one short is refused, and every fast path
// gives exactly what the ICU path gives.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByte_p.h"

using namespace platform;
using namespace platform::detail;

namespace {
// The pages the target runs: every single-byte Windows page, the four double-byte pages, UTF-7 and
// UTF-8. Each must be one that TCodePage::Find knows, because its result is dereferenced without a
// check.
const std::uint32_t Pages[] = {874,  1250, 1251, 1252, 1253, 1254, 1255,  1256,
                               1257, 1258, 932,  936,  949,  950,  65000, 65001};

// Failing checks call abort so the fuzzer records a crash; unlike assert, this stays active when
// NDEBUG is defined.
void Check(bool Condition) {
  if (!Condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzz::TInput In(Data, Size);
  const TCodePage& Page = *TCodePage::Find(Pages[In.Byte() % std::size(Pages)]);
  // Only the low bit of the second byte picks the byte order.
  const TByteOrder Order = In.Byte() & 1 ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
  const std::string Text = In.RestAsString();
  const auto Count = static_cast<std::int32_t>(Text.size());

  // Code page to UTF-16.
  const std::int32_t Units = Page.ToUtf16(Text.data(), Count, nullptr, 0, Order);
  // The fast path's size pass (no output) must agree with ICU's before any buffer is sized from
  // it.
  Check(Units == Page.IcuToUtf16(Text.data(), Count, nullptr, 0, Order));
  // Two bytes per code unit; both buffers have the same size, so they compare as whole vectors.
  std::vector<std::uint8_t> Fast(2 * static_cast<std::size_t>(Units)), Icu(Fast.size());
  Check(Page.ToUtf16(Text.data(), Count, Fast.data(), Units, Order) == Units);
  Check(Page.IcuToUtf16(Text.data(), Count, Icu.data(), Units, Order) == Units);
  Check(Fast == Icu);
  // One unit too little room must give 0, the "does not fit" result; e.g. 5 units needed with room
  // for 4 gives 0. With 0 units there is no smaller room to try.
  if (Units > 0) Check(Page.ToUtf16(Text.data(), Count, Fast.data(), Units - 1, Order) == 0);

  // The same bytes read as UTF-16, back to the code page.
  const std::int32_t InUnits = Count / 2;
  // The same input bytes are read as UTF-16 in Order; Count / 2 drops an odd last byte, e.g. 7
  // bytes give 3 units.
  const auto* Utf16 = reinterpret_cast<const std::uint8_t*>(Text.data());
  const std::int32_t Bytes = Page.FromUtf16(Utf16, InUnits, Order, nullptr, 0);
  Check(Bytes == Page.IcuFromUtf16(Utf16, InUnits, Order, nullptr, 0));
  std::string FastOut(static_cast<std::size_t>(Bytes), '\0'), IcuOut(FastOut);
  Check(Page.FromUtf16(Utf16, InUnits, Order, FastOut.data(), Bytes) == Bytes);
  Check(Page.IcuFromUtf16(Utf16, InUnits, Order, IcuOut.data(), Bytes) == Bytes);
  // IcuOut stays as the reference for the single-byte and double-byte kernels checked below.
  Check(FastOut == IcuOut);

  // A single-byte page straight to and from UTF-8, against the way through UTF-16.
  if (const TSingleByteTables* Tables = Page.Tables(); Tables != nullptr && Tables->Utf8Direct) {
    const TCodePage& Utf8 = *TCodePage::Find(65001);
    // At most one unit per input byte, so Count + 1 units fit; Expected allows 3 UTF-8 bytes per
    // unit, the most one UTF-16 unit needs.
    std::vector<std::uint8_t> Wide(2 * Text.size() + 2);
    const std::int32_t N = Page.ToUtf16(Text.data(), Count, Wide.data(), Count + 1, TByteOrder::LittleEndian);
    std::string Expected(3 * Text.size() + 3, '\0');
    // Expected is cut to the bytes actually written, the reference the direct step must reproduce
    // exactly.
    Expected.resize(static_cast<std::size_t>(Utf8.FromUtf16(Wide.data(), N, TByteOrder::LittleEndian, Expected.data(),
                                                            static_cast<std::int32_t>(Expected.size()))));
    // Each implementation is checked alone, so one that differs is caught even when the others
    // agree.
    for (const TImplementation* With : AllImplementations()) {
      std::string Direct(Expected.size(), '\0');
      // The count with no output must equal the reference size, and writing into exactly that room
      // must fill it.
      Check(SingleByteToUtf8(*Tables, Text.data(), Count, nullptr, 0, *With) ==
            static_cast<std::int32_t>(Expected.size()));
      Check(SingleByteToUtf8(*Tables, Text.data(), Count, Direct.data(), static_cast<std::int32_t>(Direct.size()),
                             *With) == static_cast<std::int32_t>(Direct.size()));
      Check(Direct == Expected);
    }

    // The reverse way: the text read as UTF-8 goes to UTF-16 and then to the page. One UTF-8 byte
    // gives at most one unit, and the page gives one byte per unit, so Back has exactly FromUtf8
    // bytes.
    const std::int32_t FromUtf8 = Utf8.ToUtf16(Text.data(), Count, Wide.data(), Count + 1, TByteOrder::LittleEndian);
    std::string Back(static_cast<std::size_t>(FromUtf8), '\0');
    Page.FromUtf16(Wide.data(), FromUtf8, TByteOrder::LittleEndian, Back.data(), FromUtf8);
    for (const TImplementation* With : AllImplementations()) {
      // On a single-byte page one unit is one character, so the kernel's count must equal
      // FromUtf8.
      Check(Utf8ToSingleByte(*Tables, Text.data(), Count, nullptr, 0, *With) == FromUtf8);
      std::string Out(Back.size(), '\0');
      Check(Utf8ToSingleByte(*Tables, Text.data(), Count, Out.data(), FromUtf8, *With) == FromUtf8);
      Check(Out == Back);
    }
    for (const TImplementation* With : AllImplementations()) {
      std::string Out(static_cast<std::size_t>(InUnits), '\0');
      // This kernel writes one byte per unit and takes no room argument, so Out is sized to
      // exactly InUnits; it must equal ICU's IcuOut.
      With->SingleByte.FromUtf16(*Tables, Utf16, InUnits, Order, Out.data());
      Check(Out == IcuOut);
    }
  }
  // A double-byte page in every form, straight to and from UTF-8 included, against the
  // ICU path.
  if (const TMultiByteTables* Tables = Page.MultiByteTables()) {
    const auto* Bytes8 = reinterpret_cast<const std::uint8_t*>(Text.data());
    const TCodePage& Utf8 = *TCodePage::Find(65001);
    std::vector<std::uint8_t> Wide(2 * Text.size() + 2);
    // The reference UTF-8 is built from ICU's UTF-16, so the kernels are measured against ICU
    // alone.
    const std::int32_t N = Page.IcuToUtf16(Text.data(), Count, Wide.data(), Count + 1, TByteOrder::LittleEndian);
    std::string ToUtf8(3 * Text.size() + 3, '\0');
    ToUtf8.resize(static_cast<std::size_t>(Utf8.FromUtf16(Wide.data(), N, TByteOrder::LittleEndian, ToUtf8.data(),
                                                          static_cast<std::int32_t>(ToUtf8.size()))));
    // The text read as UTF-8, through UTF-16 to the page.
    const std::int32_t FromUnits =
        Utf8.IcuToUtf16(Text.data(), Count, Wide.data(), Count + 1, TByteOrder::LittleEndian);
    // A size pass, then a write, through ICU; FromUtf8 is the reference for Utf8ToMultiByte.
    const std::int32_t FromSize = Page.IcuFromUtf16(Wide.data(), FromUnits, TByteOrder::LittleEndian, nullptr, 0);
    std::string FromUtf8(static_cast<std::size_t>(FromSize), '\0');
    Page.IcuFromUtf16(Wide.data(), FromUnits, TByteOrder::LittleEndian, FromUtf8.data(), FromSize);
    for (const TImplementation* With : AllImplementations()) {
      // One scratch buffer is reused for every form and resized before the UTF-8 forms.
      std::vector<std::uint8_t> Out(2 * Text.size() + 8);
      Check(MultiByteToUtf16(*Tables, Bytes8, Count, Out.data(), Units, Order, *With) == Units);
      // Only the first Icu.size() bytes are compared, because Out is larger.
      Check(std::equal(Icu.begin(), Icu.end(), Out.begin()));
      Check(Utf16ToMultiByte(*Tables, Utf16, InUnits, Order, Out.data(), Bytes, *With) == Bytes);
      Check(std::memcmp(IcuOut.data(), Out.data(), IcuOut.size()) == 0);
      // The UTF-8 sizes of this kernel are 64-bit, so the expected size is widened before the
      // comparison.
      const auto Utf8Size = static_cast<std::int64_t>(ToUtf8.size());
      Out.resize(ToUtf8.size());
      Check(MultiByteToUtf8(*Tables, Bytes8, Count, nullptr, 0, *With) == Utf8Size);
      Check(MultiByteToUtf8(*Tables, Bytes8, Count, Out.data(), Utf8Size, *With) == Utf8Size);
      Check(std::memcmp(ToUtf8.data(), Out.data(), ToUtf8.size()) == 0);
      Out.resize(FromUtf8.size());
      // The result is a pair: Chars are the page bytes, and Units are the UTF-16 units the UTF-8
      // decodes to. Both must match ICU in the counting pass and in the writing pass.
      const TUtf8Decoded Counted = Utf8ToMultiByte(*Tables, Bytes8, Count, nullptr, 0, *With);
      Check(Counted.Chars == FromSize && Counted.Units == FromUnits);
      const TUtf8Decoded Written = Utf8ToMultiByte(*Tables, Bytes8, Count, Out.data(), FromSize, *With);
      Check(Written.Chars == FromSize && Written.Units == FromUnits);
      Check(std::memcmp(FromUtf8.data(), Out.data(), FromUtf8.size()) == 0);
    }
    // The page's text as UTF-8 is the language's characters, which arbitrary bytes
    // seldom are for long: read back to the page, with one byte the input chooses
    // replaced (anything ill-formed, anywhere), so that the vector blocks take it.
    if (!ToUtf8.empty()) {
      std::string Mended = ToUtf8;
      // A non-empty ToUtf8 means Text is non-empty, so Text[0] and Text.back() exist. E.g. Text[0]
      // of 3 and a length of 10 replace position 1 with Text's last byte.
      Mended[static_cast<unsigned char>(Text[0]) * 7u % Mended.size()] = Text.back();
      const auto* Mended8 = reinterpret_cast<const std::uint8_t*>(Mended.data());
      const auto MendedCount = static_cast<std::int32_t>(Mended.size());
      std::vector<std::uint8_t> Through(2 * Mended.size() + 2);
      // The expected result again comes through ICU: mended UTF-8 to UTF-16, then to the page in a
      // size pass and a write.
      const std::int32_t MendedUnits =
          Utf8.IcuToUtf16(Mended.data(), MendedCount, Through.data(), MendedCount + 1, TByteOrder::LittleEndian);
      const std::int32_t MendedSize =
          Page.IcuFromUtf16(Through.data(), MendedUnits, TByteOrder::LittleEndian, nullptr, 0);
      std::string Expected(static_cast<std::size_t>(MendedSize), '\0');
      Page.IcuFromUtf16(Through.data(), MendedUnits, TByteOrder::LittleEndian, Expected.data(), MendedSize);
      for (const TImplementation* With : AllImplementations()) {
        std::vector<std::uint8_t> Out(Expected.size());
        // The room given is exactly MendedSize, so a kernel that writes past it shows up under the
        // sanitizer.
        const TUtf8Decoded Written = Utf8ToMultiByte(*Tables, Mended8, MendedCount, Out.data(), MendedSize, *With);
        Check(Written.Chars == MendedSize && Written.Units == MendedUnits);
        Check(std::memcmp(Expected.data(), Out.data(), Expected.size()) == 0);
      }
    }
  }
  return 0;
}
