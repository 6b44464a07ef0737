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

// Western prose that keeps to the characters Latin-1 and code page 1252 share (00-7F,
// A0-FF): English with an occasional accented letter, French, German; each as typed on
// a plain keyboard (straight quotes and apostrophes, hyphens, "EUR"). Its desktop twin
// is the same text from the same seed with what a word processor types instead:
// curly quotes and apostrophes, dashes, the euro sign and the ellipsis, all in 80-9F
// of 1252.
enum class TWestern { English, French, German };

inline std::u16string MakeWesternText(TWestern Language, bool Desktop, std::size_t Units) {
  struct TVocabulary {
    std::vector<std::u16string> Words;
    std::u16string Open, Close;  // quotes as typed on a desktop
    std::u16string DesktopOpen, DesktopClose;
  };
  static const TVocabulary English = {
      {u"the",    u"of",      u"and",      u"to",     u"in",     u"is",    u"that",    u"for",      u"it",
       u"with",   u"was",     u"encoding", u"text",   u"string", u"file",  u"between", u"people",   u"system",
       u"world",  u"because", u"through",  u"number", u"line",   u"page",  u"don't",   u"it's",     u"we're",
       u"report", u"meeting", u"their",    u"would",  u"about",  u"which", u"could",   u"after",    u"before",
       u"office", u"market",  u"café",     u"résumé", u"naïve",  u"said",  u"there",   u"customer", u"price"},
      u"\"",
      u"\"",
      u"\u201C",
      u"\u201D"};
  static const TVocabulary French = {
      {u"le",       u"la",       u"les",       u"de",       u"des",    u"et",       u"à",       u"est",   u"une",
       u"dans",     u"que",      u"pour",      u"été",      u"très",   u"déjà",     u"où",      u"être",  u"système",
       u"fenêtre",  u"élève",    u"garçon",    u"français", u"année",  u"première", u"général", u"après", u"même",
       u"problème", u"fichier",  u"caractère", u"texte",    u"qu'il",  u"l'été",    u"d'après", u"c'est", u"n'est",
       u"société",  u"activité", u"réunion",   u"prix",     u"équipe", u"hôtel",    u"ça",      u"naïf",  u"cœur"},
      u"«\u00A0",
      u"\u00A0»",
      u"«\u00A0",
      u"\u00A0»"};
  static const TVocabulary German = {
      {u"der",     u"die",         u"und",   u"das",      u"ist",    u"nicht",   u"für",    u"über",    u"mit",
       u"Größe",   u"Straße",      u"schön", u"Mädchen",  u"Äpfel",  u"heißt",   u"müssen", u"können",  u"Übersetzung",
       u"Datei",   u"Zeichen",     u"Zeile", u"Seite",    u"auch",   u"wird",    u"werden", u"Bücher",  u"natürlich",
       u"Lösung",  u"Änderung",    u"gemäß", u"Geschäft", u"Kunden", u"Preis",   u"gibt's", u"während", u"zurück",
       u"Öffnung", u"Besprechung", u"dass",  u"sie",      u"wir",    u"Bericht", u"Jahr",   u"täglich", u"weiß"},
      u"\"",
      u"\"",
      u"\u201E",
      u"\u201C"};
  const TVocabulary& Vocabulary = Language == TWestern::English  ? English
                                  : Language == TWestern::French ? French
                                                                 : German;
  // "cœur": œ is 9C in 1252 and not in Latin-1, so the plain text spells it out.
  const auto Word = [&](std::size_t I) {
    std::u16string W = Vocabulary.Words[I];
    if (!Desktop)
      for (std::size_t At; (At = W.find(u'œ')) != std::u16string::npos;) W.replace(At, 1, u"oe");
    if (Desktop)
      for (char16_t& C : W)
        if (C == u'\'') C = u'\u2019';
    return W;
  };
  std::mt19937 Random(1252 + static_cast<unsigned>(Language));
  std::u16string Text;
  Text.reserve(Units + 64);
  std::size_t Sentence = 0;
  bool Capital = true;
  while (Text.size() < Units) {
    std::u16string W = Word(Random() % Vocabulary.Words.size());
    if (Capital && W[0] >= u'a' && W[0] <= u'z') W[0] = static_cast<char16_t>(W[0] - u'a' + u'A');
    Capital = false;
    Text += W;
    ++Sentence;
    const auto Pick = Random() % 100;
    if (Sentence > 8 && Pick < 15) {
      Text += Pick < 2 ? (Desktop ? u"\u2026 " : u"... ") : Pick < 5 ? u".\r\n" : u". ";
      Sentence = 0;
      Capital = true;
    } else if (Pick < 22) {
      Text += u", ";
    } else if (Pick < 25) {
      Text += Desktop ? (Pick < 24 ? u" \u2013 " : u" \u2014 ") : u" - ";
    } else if (Pick < 28) {
      Text += u" " + (Desktop ? Vocabulary.DesktopOpen : Vocabulary.Open) + Word(Random() % Vocabulary.Words.size()) +
              (Desktop ? Vocabulary.DesktopClose : Vocabulary.Close) + u" ";
    } else if (Pick < 29) {
      const auto Amount = std::to_string(10 + Random() % 990);
      Text += u' ';
      Text.append(Amount.begin(), Amount.end());
      Text += Desktop ? u"\u00A0\u20AC " : u" EUR ";
    } else {
      Text += u' ';
    }
  }
  Text.resize(Units);
  return Text;
}

// Technical prose of a double-byte page's language as its users write it: runs of 2-20
// CJK characters (hangul words with spaces between them for 949) with ASCII names,
// words and numbers between them, lines of 25-60 characters ending in CR LF; a fifth to
// three fifths of the characters ASCII.
inline std::u16string MakeMixedEastAsianText(std::uint32_t CodePage, std::size_t Units) {
  static const std::vector<std::u16string> Japanese = {
      u"設定", u"ファイル", u"文字コード", u"変換",   u"読み込み", u"書き込み", u"サーバー", u"接続", u"エラー",
      u"実行", u"関数",     u"引数",       u"戻り値", u"を",       u"に",       u"は",       u"が",   u"で",
      u"の",   u"します",   u"しました",   u"場合",   u"使用",     u"環境",     u"確認",     u"画面", u"表示",
      u"入力", u"出力",     u"メモリ",     u"処理",   u"時間",     u"最大",     u"以下",     u"です", u"ます",
      u"、",   u"。",       u"（",         u"）",     u"ｶﾅ",       u"されます", u"ください", u"値",   u"行"};
  static const std::vector<std::u16string> Simplified = {
      u"设置", u"文件",   u"编码", u"转换", u"读取", u"写入", u"服务器", u"连接", u"错误", u"执行", u"函数",
      u"参数", u"返回值", u"的",   u"在",   u"是",   u"和",   u"使用",   u"环境", u"确认", u"屏幕", u"显示",
      u"输入", u"输出",   u"内存", u"处理", u"时间", u"最大", u"以下",   u"以上", u"需要", u"可以", u"，",
      u"。",   u"（",     u"）",   u"请",   u"会",   u"默认", u"行",     u"值",   u"中",   u"时",   u"为"};
  static const std::vector<std::u16string> Korean = {
      u"설정을", u"파일", u"인코딩", u"변환", u"읽기", u"쓰기",   u"서버에", u"연결",     u"오류가",   u"실행",
      u"함수",   u"인수", u"반환값", u"사용", u"환경", u"확인",   u"화면에", u"표시",     u"입력",     u"출력",
      u"메모리", u"처리", u"시간",   u"최대", u"이하", u"이상",   u"합니다", u"했습니다", u"있습니다", u"경우",
      u"값을",   u"때",   u"기본",   u"줄",   u"및",   u"에서는", u"다음",   u"새",       u"모든",     u"없는"};
  static const std::vector<std::u16string> Traditional = {
      u"設定", u"檔案",   u"編碼",   u"轉換", u"讀取", u"寫入", u"伺服器", u"連線", u"錯誤", u"執行", u"函式",
      u"參數", u"傳回值", u"的",     u"在",   u"是",   u"和",   u"使用",   u"環境", u"確認", u"螢幕", u"顯示",
      u"輸入", u"輸出",   u"記憶體", u"處理", u"時間", u"最大", u"以下",   u"以上", u"需要", u"可以", u"，",
      u"。",   u"（",     u"）",     u"請",   u"會",   u"預設", u"行",     u"值",   u"中",   u"時",   u"為"};
  static const std::vector<std::u16string> Ascii = {
      u"API",        u"UTF-8",  u"Windows 11", u"Linux", u"HTTP",   u"JSON",    u"config.ini",
      u"CreateFile", u"TCP",    u"README.md",  u"Qt 6",  u"main()", u"NULL",    u"buffer",
      u"OK",         u"Enter",  u"C++",        u"GPU",   u"log",    u"timeout", u"user_id",
      u"git pull",   u"Docker", u"CSV",        u"SQL",   u"v2.1",   u"0x3F",    u"ms"};
  const bool Hangul = CodePage == 949;
  const auto& Words = CodePage == 932 ? Japanese : CodePage == 936 ? Simplified : Hangul ? Korean : Traditional;
  std::mt19937 Random(CodePage + 2);
  const auto Number = [&] {
    std::u16string N;
    for (unsigned K = 0, Digits = 1 + Random() % 5; K < Digits; ++K) N += static_cast<char16_t>(u'0' + Random() % 10);
    return N;
  };
  std::u16string Text;
  Text.reserve(Units + 128);
  while (Text.size() < Units) {
    const std::size_t Width = 25 + Random() % 36, Start = Text.size();
    while (Text.size() - Start < Width) {
      // A run of CJK characters, whole words cut to the run's length.
      std::u16string Run;
      const std::size_t Length = 2 + Random() % 19;
      while (Run.size() < Length) {
        if (Hangul && !Run.empty()) Run += u' ';
        Run += Words[Random() % Words.size()];
      }
      Run.resize(Length);
      if (Run.back() == u' ') Run.pop_back();
      Text += Run;
      if (Text.size() - Start >= Width) break;
      // Then an ASCII name or number, with spaces about it more often than not.
      const bool Spaced = Hangul || Random() % 3 != 0;
      if (Spaced) Text += u' ';
      Text += Random() % 3 == 0 ? Number() : Ascii[Random() % Ascii.size()];
      if (Spaced) Text += u' ';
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
