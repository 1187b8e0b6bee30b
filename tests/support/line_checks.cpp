#include "support/line_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "run/run.h"

namespace kelvar::testing {

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

int countLine(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void expectInOrder(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const auto& w : want) {
    while (at < have.size() && have[at] != w) ++at;
    if (at == have.size()) {
      ADD_FAILURE() << "missing or out of order: '" << w << "'";
      return;
    }
    ++at;
  }
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string stopOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ConfigurationStop&) {
    return "config";
  } catch (const FatalStop&) {
    return "fatal";
  }
  return "ok";
}

}  // namespace kelvar::testing
