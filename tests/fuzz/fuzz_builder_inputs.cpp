// fuzz_builder_inputs.cpp - libFuzzer target: what tvsfx make checks in its
// inputs, the file names it packs, the publisher's settings text, the .ico
// and the --version-info values.
//
// The input holds chunks separated by 0xFF bytes. The first is the settings
// text; the next three are file names, created in a scratch folder and
// collected the way `tvsfx make DIR/.` collects them; the fifth holds
// --version-info lines (KEY=VALUE, UTF-8); everything behind the fifth
// separator is an .ico file, 0xFF bytes included. Checks, besides the
// sanitizers: an accepted settings text yields a comment within the limit
// the self-extractor can find, beginning with the UTF-8 byte-order mark; every
// collected name comes back in the builder's order; the name predicted for
// the user never climbs out of the destination; an accepted version resource
// fits its own 16-bit length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "builder/input_tree.h"
#include "builder/pe_resources.h"
#include "builder/settings_text.h"
#include "tests/fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace {

class NullReport : public IZemBuildReport {
 public:
  void Warning(const std::string&) override {}
};

// Creates an empty file; names the file system refuses (or, on Windows,
// that are not UTF-8) are passed over.
void Touch(const fs::path& dir, const std::string& name) {
  try {
    std::ofstream(dir / fs::u8path(name), std::ios::binary);
  } catch (...) {
  }
}

void CheckPrediction(const std::string& name) {
  const std::string out = PredictOutputName(name);
  if (!out.empty() && out[0] == '/') std::abort();
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, end - start, "..") == 0 && end - start == 2) std::abort();
    start = end + 1;
  }
}

// The version-info lines and the .ico, as --version-info and --icon give
// them to the branding of a stub.
void CheckBranding(const std::string& lines, const std::vector<uint8_t>& ico) {
  std::vector<std::pair<std::u16string, std::u16string>> version;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    const size_t eq = line.find('=');
    std::u16string key, value;
    // Long values from short inputs: "*N" behind the value repeats it N times.
    std::string v = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    const size_t star = v.rfind('*');
    if (star != std::string::npos && star + 1 < v.size() && v.size() - star <= 6) {
      const size_t times = std::strtoul(v.c_str() + star + 1, nullptr, 10);
      std::string one = v.substr(0, star), many;
      for (size_t i = 0; i < times && many.size() < 200000; ++i) many += one;
      v = many;
    }
    if (eq != std::string::npos && Utf8ToWideStrict(line.substr(0, eq), &key) && Utf8ToWideStrict(v, &value))
      version.emplace_back(key, value);
    start = end + 1;
  }
  if (!version.empty()) {
    std::vector<uint8_t> resource;
    std::string error;
    if (ZemVersionResource(version, &resource, &error)) {
      if (resource.size() < 6 || resource.size() > kMaxNodeLength + 3) std::abort();
      const size_t length = resource[0] | (resource[1] << 8);
      if (length > resource.size() || resource.size() - length > 3) std::abort();
    }
  }
  if (!ico.empty()) {
    // The .ico is read before the image: an empty image ends the branding
    // behind it.
    ZemBranding b;
    b.icon = ico;
    std::vector<uint8_t> image;
    std::string error;
    ZemBrandImage(b, &image, &error);
  }
}

}  // namespace

namespace tvx_fuzz {

int BuilderInputs(const uint8_t* data, size_t size) {
  std::vector<std::string> chunks(1);
  std::vector<uint8_t> ico;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && chunks.size() == 5) {
      ico.assign(data + i + 1, data + size);
      break;
    }
    if (data[i] == 0xFF) {
      chunks.emplace_back();
    } else {
      chunks.back().push_back(static_cast<char>(data[i]));
    }
  }
  CheckBranding(chunks.size() > 4 ? chunks[4] : std::string(), ico);
  chunks.resize(std::min<size_t>(chunks.size(), 4));

  NullReport report;
  ZemSettingsRequest request;
  request.text = &chunks[0];
  request.textName = "settings.txt";
  request.config.emplace_back(u"TITLE", u"Fuzz");
  std::string comment, error;
  if (BuildSettingsComment(request, &report, &comment, &error)) {
    if (comment.size() > kZemMaxComment || comment.compare(0, 3, "\xEF\xBB\xBF") != 0) std::abort();
  }

  const fs::path dir = ScratchRoot() / "inputs";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "in", ec);
  for (size_t i = 1; i < chunks.size(); ++i) {
    std::string name = chunks[i];
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    // An entry name ends at its first zero byte, as the reader takes it.
    CheckPrediction(chunks[i].substr(0, chunks[i].find('\0')));
    if (name.empty() || name == "." || name == ".." || name.size() > 200) continue;
    Touch(dir / "in", name);
  }
  std::vector<ZemBuildItem> items;
  if (CollectInputs({(dir / "in" / ".").u16string()}, &items, &report, &error)) {
    for (size_t i = 1; i < items.size(); ++i) {
      if (EntryNameLess(items[i].name, items[i - 1].name)) std::abort();
    }
    for (const auto& item : items) CheckPrediction(item.name);
  }
  fs::remove_all(dir, ec);
  return 0;
}

}  // namespace tvx_fuzz
