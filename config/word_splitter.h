// word_splitter.h: WordSplitter, the word splitter of the configuration readers.
//
// Splits a mutable NUL-terminated text in place: each word handed out is NUL-terminated by
// overwriting the one separator character that ended it, and rest() gives the text after
// that character (the Uplink tail and the value of a configuration line are taken this way).
#ifndef QUARIX_CONFIG_WORD_SPLITTER_H
#define QUARIX_CONFIG_WORD_SPLITTER_H

namespace quarix {

class WordSplitter {
 public:
  // The separators of keyword values: blank, tab, CR, LF and comma.
  static constexpr const char* kValueSeparators = " \t\r\n,";
  // The separators around the keyword word of a line; "=" as well.
  static constexpr const char* kKeywordSeparators = " \t\r\n,=";

  // A null text has no words.
  explicit WordSplitter(char* text, const char* separators = kValueSeparators)
      : position_(text), separators_(separators) {}

  // The next word, or null when only separators (or nothing) are left.
  [[nodiscard]] char* next();
  // The text behind the separator that ended the last word; the end of the text when the
  // word ended it (never null for a non-null text).
  [[nodiscard]] char* rest() const { return position_; }

 private:
  [[nodiscard]] bool isSeparator(char c) const;
  char* position_;
  const char* separators_;
};

}  // namespace quarix

#endif
