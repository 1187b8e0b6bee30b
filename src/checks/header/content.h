// NAME
//   content.h - subject, mailer, routing and MIME header stages
#pragma once

#include "run/stage.h"

namespace kelvar {

Next SpamSubjectLine(Job& job, Run& run);
Next SpammerXmailer(Job& job, Run& run);
Next ReceivedRoutingCount(Job& job, Run& run);
Next ContentTransferEncoding(Job& job, Run& run);
Next ContentType(Job& job, Run& run);
Next HeaderWarning(Job& job, Run& run);
Next SearchMessageBodyForSpam(Job& job, Run& run);

}  // namespace kelvar
