#include <cstdio>

#include "operator/operator.h"
namespace kelvar {
int reportCommand(std::optional<int>) {
  std::fprintf(stderr, "kelvar: --report is not built yet\n");
  return kOperatorUsage;
}
int suggestListservCommand() {
  std::fprintf(stderr, "kelvar: --suggest-listserv is not built yet\n");
  return kOperatorUsage;
}
}  // namespace kelvar
