#include <cstdio>

#include "operator/operator.h"
namespace kelvar {
int releaseCommand(const std::vector<std::string>&, bool) {
  std::fprintf(stderr, "kelvar: --release is not built yet\n");
  return kOperatorUsage;
}
}  // namespace kelvar
