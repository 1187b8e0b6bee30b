// NAME
//   compare_section.h - cross-field and Message-ID stages
#pragma once

#include "run/stage.h"

namespace kelvar {

Next CompareSection(Job& job, Run& run);
Next MissingTo(Job& job, Run& run);
Next ReceiverX5Receiver2(Job& job, Run& run);
Next SenderX4Receiver2(Job& job, Run& run);
Next Sender1Sender2(Job& job, Run& run);
Next IncompleteMessageID(Job& job, Run& run);
Next DomainMessageID(Job& job, Run& run);
Next SpammerDomainMessageID(Job& job, Run& run);

// The Message-ID domain test, also called by PostMasterSubjectTest.
void MisMatchDomainMessageID(Job& job, Run& run);

}  // namespace kelvar
