// options.cpp - parsing a command line against a command's option table
#include "tools/options.h"

#include <cstring>

#include "tools/make_command.h"
#include "tools/text_out.h"

#ifndef TVSFX_VERSION
#define TVSFX_VERSION "unknown"
#endif

namespace {

const ToolOption kCommonOptions[] = {
    {kToolOptionHelp, u"-h", u"--help", nullptr, "show this help", false},
    {kToolOptionVersion, nullptr, u"--version", nullptr, "show the version of tvsfx", false},
};

std::string Spelling(const ToolOption& o) {
  std::string s;
  if (o.shortName) s = ToUtf8(o.shortName);
  if (o.longName) s += std::string(s.empty() ? "" : ", ") + ToUtf8(o.longName);
  if (o.valueName)
    s += std::string(o.optionalValue ? "[=" : " ") + o.valueName + (o.optionalValue ? "]" : "");
  return s;
}

void PrintOption(const ToolOption& o, FILE* to) {
  const std::string left = "  " + Spelling(o);
  const char* help = o.help ? o.help : "";
  constexpr size_t kColumn = 28;
  std::fprintf(to, "%s", left.c_str());
  if (left.size() + 2 > kColumn)
    std::fprintf(to, "\n%*s", static_cast<int>(kColumn), "");
  else
    std::fprintf(to, "%*s", static_cast<int>(kColumn - left.size()), "");
  for (const char* p = help; *p; ++p) {
    std::fputc(*p, to);
    if (*p == '\n') std::fprintf(to, "%*s", static_cast<int>(kColumn), "");
  }
  std::fputc('\n', to);
}

}  // namespace

bool ToolArgs::Has(int id) const {
  for (const Given& g : options)
    if (g.id == id) return true;
  return false;
}

const std::u16string* ToolArgs::Last(int id) const {
  for (size_t i = options.size(); i-- > 0;)
    if (options[i].id == id) return &options[i].value;
  return nullptr;
}

bool ParseToolArgs(const ToolCommand& command, int argc, char16_t** argv, ToolArgs* args,
                   std::string* message) {
  *args = ToolArgs();
  const std::string prefix = std::string(command.name) + ": ";
  std::vector<ZemOptionSpec> table;
  auto add = [&](const ToolOption& o) {
    const ZemOptionSpec::Value v = !o.valueName      ? ZemOptionSpec::kNoValue
                                   : o.optionalValue ? ZemOptionSpec::kOptionalValue
                                                     : ZemOptionSpec::kValue;
    table.push_back(ZemOptionSpec{o.id, o.shortName, o.longName, v});
  };
  for (size_t i = 0; i < command.optionCount; ++i) add(command.options[i]);
  for (const ToolOption& o : kCommonOptions) add(o);
  std::vector<ZemGivenOption> given;
  if (!ZemParseOptions(table.data(), table.size(), argc, argv, &given, &args->operands, message)) {
    *message = prefix + *message;
    return false;
  }
  for (const ZemGivenOption& g : given) {
    if (g.id == kToolOptionHelp) args->help = true;
    if (g.id == kToolOptionVersion) args->version = true;
    args->options.push_back(ToolArgs::Given{g.id, g.value, g.hasValue});
  }
  if (args->help || args->version) return true;
  const size_t n = args->operands.size();
  if (n < command.minOperands) {
    // The first operand missing, by its name in the usage line ("FILE").
    std::string names = command.operands;
    std::string missing;
    size_t at = 0;
    for (size_t k = 0; k <= n && at != std::string::npos; ++k) {
      const size_t end = names.find(' ', at);
      missing = names.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? end : end + 1;
    }
    *message = prefix + "no " + missing + " given (usage: tvsfx " + command.name + " [options] " +
               command.operands + ")";
    return false;
  }
  if (command.maxOperands != kToolAnyOperands && n > command.maxOperands) {
    *message = prefix + "unexpected argument '" + ToUtf8(args->operands[command.maxOperands]) + "'";
    return false;
  }
  return true;
}

void PrintToolHelp(const ToolCommand& command, FILE* to) {
  std::fprintf(to, "usage: tvsfx %s [options] %s\n\n%s\n\noptions:\n", command.name, command.operands,
               command.summary);
  for (size_t i = 0; i < command.optionCount; ++i) PrintOption(command.options[i], to);
  for (const ToolOption& o : kCommonOptions) PrintOption(o, to);
  if (command.notes) std::fprintf(to, "\n%s\n", command.notes);
}

void PrintToolVersion(FILE* to) { std::fprintf(to, "tvsfx %s\n", TVSFX_VERSION); }

int ToolUsageError(const ToolCommand& command, const std::string& message) {
  Err("tvsfx: %s\n(tvsfx %s --help shows the options)\n", message.c_str(), command.name);
  return 2;
}
