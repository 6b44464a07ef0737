// The benchmarks' input: running text made from a fixed vocabulary with a fixed seed,
// so every run measures the same bytes. Russian text has the letters, "ё", quotes,
// dashes and line breaks of real prose; English text is ASCII with an occasional
// accented letter, curly quote or dash; plain English is the same prose typed on a
// keyboard, all ASCII.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

enum class TLanguage { Russian, English, PlainEnglish };

inline std::u16string MakeText(TLanguage Language, std::size_t Units) {
  static const std::vector<std::u16string> RussianWords = {
      u"и",         u"в",      u"не",      u"на",      u"что",    u"он",     u"как",    u"это",   u"все",    u"ещё",
      u"был",       u"она",    u"сказал",  u"человек", u"время",  u"когда",  u"только", u"жизнь", u"между",  u"решение",
      u"кодировка", u"текст",  u"строка",  u"файл",    u"её",     u"объем",  u"ученый", u"день",  u"работа", u"говорил",
      u"потому",    u"теперь", u"который", u"сегодня", u"дорога", u"вопрос", u"письмо"};
  static const std::vector<std::u16string> EnglishWords = {
      u"the",  u"of",     u"and",      u"to",      u"in",      u"is",    u"that",    u"for",    u"it",
      u"with", u"was",    u"encoding", u"text",    u"string",  u"file",  u"between", u"people", u"system",
      u"café", u"résumé", u"world",    u"because", u"through", u"naïve", u"number",  u"line",   u"page"};
  static const std::vector<std::u16string> PlainWords = {
      u"the",  u"of",     u"and",      u"to",      u"in",      u"is",    u"that",    u"for",    u"it",
      u"with", u"was",    u"encoding", u"text",    u"string",  u"file",  u"between", u"people", u"system",
      u"cafe", u"resume", u"world",    u"because", u"through", u"naive", u"number",  u"line",   u"page"};
  const bool Russian = Language == TLanguage::Russian, Plain = Language == TLanguage::PlainEnglish;
  const auto& Words = Russian ? RussianWords : Plain ? PlainWords : EnglishWords;
  std::mt19937 Random(Russian ? 1251 : 1252);
  std::u16string Text;
  Text.reserve(Units + 32);
  std::size_t Sentence = 0;
  while (Text.size() < Units) {
    Text += Words[Random() % Words.size()];
    ++Sentence;
    const auto Pick = Random() % 100;
    if (Sentence > 8 && Pick < 15) {
      Text += Pick < 3 ? u".\r\n" : u". ";
      Sentence = 0;
    } else if (Pick < 20) {
      Text += u", ";
    } else if (Pick < 22) {
      Text += Plain ? u" - " : u" — ";
    } else if (Pick < 24) {
      Text += Russian ? u" «" : Plain ? u" \"" : u" “";
      Text += Words[Random() % Words.size()];
      Text += Russian ? u"» " : Plain ? u"\" " : u"” ";
    } else {
      Text += u' ';
    }
  }
  Text.resize(Units);
  return Text;
}

inline std::u16string MakeText(bool Russian, std::size_t Units) {
  return MakeText(Russian ? TLanguage::Russian : TLanguage::English, Units);
}

// The text as UTF-16 LE bytes.
inline std::vector<std::uint8_t> LittleEndianBytes(const std::u16string& Text) {
  std::vector<std::uint8_t> Bytes(2 * Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    Bytes[2 * I] = static_cast<std::uint8_t>(Text[I] & 0xFF);
    Bytes[2 * I + 1] = static_cast<std::uint8_t>(Text[I] >> 8);
  }
  return Bytes;
}

}  // namespace bench
