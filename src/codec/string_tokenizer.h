// StringTokenizer: walks the tokens of a text between runs of delimiter
// characters. Belongs to the thread that made it.
#ifndef VESK_CODEC_STRING_TOKENIZER_H_
#define VESK_CODEC_STRING_TOKENIZER_H_

#include <cstddef>
#include <string>

class StringTokenizer {
 public:
  StringTokenizer(const std::string& source, const std::string& delimiters);

  // Advances to the next token; false when there is none (the current token
  // then keeps its old value).
  bool NextToken();
  std::string GetToken() const;

 private:
  size_t position_ = 0;
  std::string source_;
  std::string token_;
  std::string delimiters_;
};

#endif  // VESK_CODEC_STRING_TOKENIZER_H_
