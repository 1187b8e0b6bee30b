// NAME
//   envelope.h - the recipient and sender stages
#pragma once

#include "run/stage.h"

namespace kelvar {

Next InvalidSenderTest0(Job& job, Run& run);
Next ValidUserTest(Job& job, Run& run);
Next InvalidUserTest(Job& job, Run& run);
Next UnknownUserTest(Job& job, Run& run);
Next xLine5InvalidCharacterCheck(Job& job, Run& run);
Next From2Test(Job& job, Run& run);
Next ListServ(Job& job, Run& run);
Next TooManyUserTest(Job& job, Run& run);
Next InvalidSenderTest1(Job& job, Run& run);
Next InvalidSenderTest2(Job& job, Run& run);
Next xLine4InvalidCharacterCheck(Job& job, Run& run);

struct EbayAnswer {
  bool subject = false;    // a question phrase of the auction site
  bool messageId = false;  // the auction-site domain in MessageID
  bool spared() const { return subject && messageId; }
};
EbayAnswer eBayException(Job& job, Run& run);

// The 27 characters that never occur in a genuine address, in search order.
extern const char kInvalidCharacters[28];

}  // namespace kelvar
