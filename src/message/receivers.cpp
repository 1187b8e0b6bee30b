// NAME
//   receivers.cpp - splitting the rmail recipient text into names
// SUMMARY
//   The names are the pieces between consecutive blanks of the text with one
//   blank put before and after it: "a b" gives a and b, two blanks in a row
//   an empty name between them, an empty text one empty name.  One pass.
#include <string>

#include "message/header_reader.h"

namespace kelvar {

long MultipleIncomingAddresses(Job& job, Run& run, std::string_view receiverText) {
  run.diag("MultipleIncomingAddresses:");
  const bool paranoid = run.paranoid();
  std::string text;
  text.reserve(receiverText.size() + 2);
  text += ' ';
  text += receiverText;
  text += ' ';

  job.ReceiverName.clear();
  std::size_t start = 0, end = 0;  // positions from 1 of the blanks around a name
  for (std::size_t pos = 1; pos <= text.size(); ++pos) {
    if (text[pos - 1] != ' ') continue;
    if (start == 0) {
      start = pos;
    } else if (end == 0) {
      end = pos;
    }
    if (start != 0 && end != 0) {
      job.ReceiverName.emplace_back(text, start, end - start - 1);
      if (paranoid)
        run.diag("'" + job.ReceiverName.back() + "'" + num(static_cast<double>(start)) +
                 num(static_cast<double>(end)) + num(static_cast<double>(end - start)));
      start = end;
      end = 0;
    }
  }
  job.UnmatchedName = job.ReceiverName;

  if (paranoid) {
    run.diag(" all deciphered names");
    for (std::size_t i = 0; i < job.ReceiverName.size(); ++i)
      run.diag(num(static_cast<double>(i + 1)) + job.ReceiverName[i]);
  }
  return static_cast<long>(job.ReceiverName.size());
}

}  // namespace kelvar
