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

// Running text of the language of a double-byte page, from a vocabulary of its words:
// kana and kanji with some half-width katakana for 932, simplified hanzi for 936, hangul
// with spaces between words for 949, traditional hanzi for 950; each with the
// punctuation of its prose, ASCII digits, and paragraphs broken into lines.
inline std::u16string MakeEastAsianText(std::uint32_t CodePage, std::size_t Units) {
  struct TVocabulary {
    std::vector<std::u16string> Words;
    std::u16string Comma, Stop, Open, Close, Space;
  };
  static const TVocabulary Japanese = {
      {u"日本語",   u"の",       u"を",       u"に",       u"は",           u"が",       u"文字", u"変換",
       u"ファイル", u"テキスト", u"読み込む", u"書き出す", u"ことができる", u"しました", u"ｶﾀｶﾅ", u"ﾃﾞｰﾀ",
       u"東京",     u"今日",     u"時間",     u"問題",     u"確認",         u"です",     u"ます", u"システム",
       u"コード",   u"ページ",   u"行",       u"最後",     u"そして",       u"しかし"},
      u"、",
      u"。",
      u"「",
      u"」",
      u""};
  static const TVocabulary Simplified = {
      {u"中文", u"的",   u"是",   u"在",   u"和",   u"文字", u"编码", u"转换", u"文件", u"文本",
       u"读取", u"写入", u"可以", u"我们", u"他们", u"北京", u"今天", u"时间", u"问题", u"系统",
       u"代码", u"页面", u"最后", u"但是", u"因为", u"这个", u"那个", u"已经", u"没有", u"数据"},
      u"，",
      u"。",
      u"“",
      u"”",
      u""};
  static const TVocabulary Korean = {
      {u"한국어", u"문자",     u"변환",   u"파일",   u"텍스트",   u"읽기",   u"쓰기",   u"할",   u"수",     u"있다",
       u"우리는", u"그들은",   u"서울",   u"오늘",   u"시간",     u"문제",   u"시스템", u"코드", u"페이지", u"마지막",
       u"그러나", u"왜냐하면", u"이것은", u"데이터", u"했습니다", u"입니다", u"그리고", u"같은", u"많은",   u"사람"},
      u", ",
      u". ",
      u"\"",
      u"\"",
      u" "};
  static const TVocabulary Traditional = {
      {u"中文",   u"的",   u"是",   u"在",   u"和",   u"文字", u"編碼", u"轉換", u"檔案", u"文本",
       u"讀取",   u"寫入", u"可以", u"我們", u"他們", u"臺北", u"今天", u"時間", u"問題", u"系統",
       u"程式碼", u"頁面", u"最後", u"但是", u"因為", u"這個", u"那個", u"已經", u"沒有", u"資料"},
      u"，",
      u"。",
      u"「",
      u"」",
      u""};
  const TVocabulary& Language = CodePage == 932   ? Japanese
                                : CodePage == 936 ? Simplified
                                : CodePage == 949 ? Korean
                                                  : Traditional;
  std::mt19937 Random(CodePage);
  std::u16string Text;
  Text.reserve(Units + 32);
  std::size_t Sentence = 0;
  while (Text.size() < Units) {
    Text += Language.Words[Random() % Language.Words.size()];
    ++Sentence;
    const auto Pick = Random() % 100;
    if (Sentence > 10 && Pick < 12) {
      Text += Language.Stop;
      if (Pick < 4) Text += u"\r\n";
      Sentence = 0;
    } else if (Pick < 20) {
      Text += Language.Comma;
    } else if (Pick < 22) {
      Text += Language.Open + Language.Words[Random() % Language.Words.size()] + Language.Close;
    } else if (Pick < 24) {
      Text += Language.Space + std::u16string(1, static_cast<char16_t>(u'0' + Random() % 10)) +
              static_cast<char16_t>(u'0' + Random() % 10) + Language.Space;
    } else {
      Text += Language.Space;
    }
  }
  Text.resize(Units);
  return Text;
}

// ASCII-heavy text of a double-byte page: a program's log, lines of about sixty
// characters, one line in ten a message in the page's language.
inline std::u16string MakeAsciiHeavyText(std::uint32_t CodePage, std::size_t Units) {
  static const std::vector<std::u16string> Sources = {u"server", u"worker", u"cache", u"loader", u"parser"};
  static const std::vector<std::u16string> Events = {u"request accepted",       u"file opened",
                                                     u"cache miss, reading",    u"connection closed",
                                                     u"retrying after timeout", u"done"};
  const std::u16string Local = MakeEastAsianText(CodePage, 4096);
  std::mt19937 Random(CodePage + 1);
  std::u16string Text;
  Text.reserve(Units + 128);
  for (unsigned Line = 0; Text.size() < Units; ++Line) {
    const auto Number = [&](unsigned Digits) {
      std::u16string N;
      for (unsigned K = 0; K < Digits; ++K) N += static_cast<char16_t>(u'0' + Random() % 10);
      return N;
    };
    Text += u"2026-12-15 " + Number(2) + u":" + Number(2) + u":" + Number(2) + u" INFO " +
            Sources[Random() % Sources.size()] + u": ";
    if (Line % 10 == 9) {
      const std::size_t Start = Random() % (Local.size() - 40);
      Text += Local.substr(Start, 16 + Random() % 12);
    } else {
      Text += Events[Random() % Events.size()] + u" id=" + Number(5) + u" took " + Number(2) + u" ms";
    }
    Text += u"\r\n";
  }
  Text.resize(Units);
  return Text;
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
