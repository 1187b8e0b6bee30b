// NAME
//   case_name.h - readable names for the rows of a parameterised test
// SUMMARY
//   Without a name generator GoogleTest names each row of a table by its
//   index and prints the row's raw bytes.  caseName() turns a row's
//   description, or the input it is about, into a name GoogleTest accepts
//   (letters, digits and underscores), so that a failing row says which it is.
#pragma once

#include <string>
#include <string_view>

namespace kelvar::testing {

// Letters and digits stay; blanks, line ends and the usual separators
// ( . , : - / = ...) become one underscore, an apostrophe inside a word
// goes; the characters a hostile or odd
// input is made of are spelled out ("@" -> "at", ";" -> "semicolon", a
// leading "-" -> "minus"); any other byte becomes "x" and its two hex digits.
// An empty text is "empty".
std::string caseName(std::string_view text);

// For INSTANTIATE_TEST_SUITE_P: names every row by caseName(row.*field).
template <auto Field>
struct NameBy {
  template <class Info>
  std::string operator()(const Info& info) const {
    return caseName(info.param.*Field);
  }
};

}  // namespace kelvar::testing
