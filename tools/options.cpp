// options.cpp - parsing a command line against a command's option table
#include "tools/options.h"

#include <cstring>

#include "tools/text_out.h"

#ifndef TVSFX_VERSION
#define TVSFX_VERSION "unknown"
#endif

namespace {

const ToolOption kCommonOptions[] = {
    {kToolOptionHelp, "-h", "--help", nullptr, "show this help", false},
    {kToolOptionVersion, nullptr, "--version", nullptr, "show the version of tvsfx", false},
};

bool Equals(const std::u16string& a, const char* b) {
  if (!b) return false;
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (a[i] != static_cast<unsigned char>(b[i])) return false;
  return i == a.size() && b[i] == 0;
}

const ToolOption* FindLong(const ToolCommand& c, const std::u16string& name) {
  for (size_t i = 0; i < c.optionCount; ++i)
    if (Equals(name, c.options[i].longName)) return &c.options[i];
  for (const ToolOption& o : kCommonOptions)
    if (Equals(name, o.longName)) return &o;
  return nullptr;
}

// A short option is its two characters; "-oDIR" finds "-o" when it takes a value.
const ToolOption* FindShort(const ToolCommand& c, const std::u16string& arg) {
  auto matches = [&](const ToolOption& o) {
    if (!o.shortName || arg.size() < 2 || arg[1] != static_cast<unsigned char>(o.shortName[1])) return false;
    return arg.size() == 2 || o.valueName != nullptr;
  };
  for (size_t i = 0; i < c.optionCount; ++i)
    if (matches(c.options[i])) return &c.options[i];
  for (const ToolOption& o : kCommonOptions)
    if (matches(o)) return &o;
  return nullptr;
}

std::string Spelling(const ToolOption& o) {
  std::string s;
  if (o.shortName) s = o.shortName;
  if (o.longName) s += std::string(s.empty() ? "" : ", ") + o.longName;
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
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::u16string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
      args->operands.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
      continue;
    }
    const ToolOption* option = nullptr;
    std::u16string value;
    bool hasValue = false;
    std::string spelled;
    if (arg[1] == u'-') {
      const size_t eq = arg.find(u'=');
      const std::u16string name = arg.substr(0, eq);
      spelled = ToUtf8(name);
      option = FindLong(command, name);
      if (option && eq != std::u16string::npos) {
        if (!option->valueName) {
          *message = prefix + spelled + " takes no value";
          return false;
        }
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else {
      option = FindShort(command, arg);
      spelled = option && option->shortName ? option->shortName : ToUtf8(arg);
      if (option && arg.size() > 2) {
        value = arg.substr(2);
        hasValue = true;
      }
    }
    if (!option) {
      *message = prefix + "unknown option '" + ToUtf8(arg) + "'";
      return false;
    }
    if (option->valueName && !hasValue && !option->optionalValue) {
      if (i + 1 >= argc) {
        *message = prefix + spelled + " needs a value (" + option->valueName + ")";
        return false;
      }
      value = argv[++i];
      hasValue = true;
    }
    if (option->id == kToolOptionHelp) args->help = true;
    if (option->id == kToolOptionVersion) args->version = true;
    args->options.push_back(ToolArgs::Given{option->id, value, hasValue});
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
  Err("tvsfx: %s\n(tvsfx %s --help lists the options)\n", message.c_str(), command.name);
  return 2;
}
