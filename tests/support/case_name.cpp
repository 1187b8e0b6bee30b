#include "support/case_name.h"

namespace kelvar::testing {

namespace {

// The characters whose difference is the point of a row.
const char* spelled(char c) {
  switch (c) {
    case '@': return "at";
    case ';': return "semicolon";
    case '|': return "bar";
    case '`': return "backquote";
    case '$': return "dollar";
    case '"': return "quote";
    case '\'': return "apostrophe";
    case '&': return "ampersand";
    case '<': return "lt";
    case '>': return "gt";
    case '!': return "bang";
    case '~': return "tilde";
    case '%': return "percent";
    case '#': return "hash";
    case '*': return "star";
    case '?': return "question";
    case '+': return "plus";
    case '^': return "caret";
    case '\t': return "tab";
    default: return nullptr;
  }
}

bool separator(char c) {
  switch (c) {
    case ' ': case '\r': case '\n': case '.': case ',': case ':': case '-': case '_':
    case '/': case '\\': case '=': case '(': case ')': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string caseName(std::string_view text) {
  std::string name;
  auto word = [&name](std::string_view w) {
    if (!name.empty() && name.back() != '_') name += '_';
    name += w;
    name += '_';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool tokenStart = i == 0 || !alnum(text[i - 1]);
    if (alnum(c)) {
      name += c;
    } else if (c == '-' && tokenStart && i + 1 < text.size() && alnum(text[i + 1])) {
      word("minus");
    } else if (c == '\'' && i > 0 && alnum(text[i - 1]) && i + 1 < text.size() &&
               alnum(text[i + 1])) {
      // "the section's label": the apostrophe inside a word is left out
    } else if (separator(c)) {
      if (!name.empty() && name.back() != '_') name += '_';
    } else if (const char* w = spelled(c)) {
      word(w);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(c);
      word(std::string{'x', hex[b >> 4], hex[b & 15]});
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

}  // namespace kelvar::testing
