// build_report.h - the builder's warnings collected for the tests to look at
#pragma once

#include <string>
#include <vector>

#include "builder/sfx_builder.h"

namespace tvx_test {

class BuildReport : public IZemBuildProgress {
 public:
  virtual ~BuildReport() = default;
  std::vector<std::string> warnings;
  void Warning(const std::string& text) override { warnings.push_back(text); }
  void Progress(uint64_t, uint64_t, const std::string&) override {}
  // A warning holds this text.
  bool Has(const std::string& part) const {
    for (const auto& w : warnings)
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
  // Every warning, one per line.
  std::string All() const {
    std::string s;
    for (const auto& w : warnings) s += w + "\n";
    return s;
  }
};

}  // namespace tvx_test
