// options.cpp - parsing a command line against a command's option table
#include "tools/options.h"

#include <cstring>

#include "platform/os.h"
#include "tools/text_out.h"
#include "tvx_version.h"

namespace {

// Parses tvsfx command lines against option tables and prints help, synopsis and manual page from
// the same tables. ParseToolArgs turns a command's ToolOption table plus the common options here
// into ZemOptionSpec rows, lets ZemParseOptions split the arguments, then checks the operand
// count. The printing functions walk the same ToolOption rows, so a new row shows up in parsing
// and in the printed texts alike. ParseCodePage checks an option value after parsing.
const ToolOption kCommonOptions[] = {
    {kToolOptionHelp, u"-h", u"--help", nullptr, "show this help", false},
    {kToolOptionVersion, nullptr, u"--version", nullptr, "show the version of tvsfx", false},
};

// Builds the form shown to the user, such as "-o, --output DIR", or "--name[=VALUE]" when the
// value is optional.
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
  // At least two spaces must separate the option from its help. With the column at 28, a left part
  // of up to 26 characters is padded on the same line, and a longer one puts the help on the next
  // line.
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

// The null test comes first because either spelling may be absent from a table row. An absent one
// matches nothing.
bool Same(const char16_t* a, const std::u16string& b) { return a && b == a; }

}  // namespace

bool ZemParseOptions(const ZemOptionSpec* table, size_t count, int argc, char16_t* const* argv,
                     std::vector<ZemGivenOption>* options, std::vector<std::u16string>* operands,
                     std::string* message) {
  bool ended = false;
  for (int i = 0; i < argc; ++i) {
    std::u16string arg = argv[i];
    // The size test makes a lone "-" and an empty argument operands. Because ended is tested
    // first, a second "--" is an operand too.
    if (ended || arg.size() < 2 || arg[0] != u'-') {
      operands->push_back(arg);
      continue;
    }
    if (arg == u"--") {
      ended = true;
      continue;
    }
    ZemGivenOption g{0, arg, std::u16string(), false};
    // Only long options are split at "=": "--level=9" becomes "--level" and "9", and "--level="
    // counts as given with an empty value. In "-o=x" the sign stays, so the attached form below
    // yields the value "=x".
    if (arg[1] == u'-') {
      const size_t eq = arg.find(u'=');
      if (eq != std::u16string::npos) {
        g.name = arg.substr(0, eq);
        g.value = arg.substr(eq + 1);
        g.hasValue = true;
      }
    }
    // The first matching row wins, and whole names are tried before the attached form, so an exact
    // spelling is never cut into a letter and a value.
    const ZemOptionSpec* spec = nullptr;
    for (size_t k = 0; k < count && !spec; ++k)
      if (Same(table[k].shortName, g.name) || Same(table[k].longName, g.name)) spec = &table[k];
    // "-oDIR": a one-letter option that takes a value may have it attached.
    for (size_t k = 0; k < count && !spec && arg[1] != u'-'; ++k) {
      const char16_t* s = table[k].shortName;
      // The row must require a value and its short name must be exactly a dash and one letter.
      // Flags can therefore not be bundled: "-qv" is unknown unless -q takes a value, which would
      // then be "v".
      if (table[k].value != ZemOptionSpec::kValue || !s || s[0] != u'-' || !s[1] || s[2] || s[1] != arg[1])
        continue;
      spec = &table[k];
      g.name = arg.substr(0, 2);
      g.value = arg.substr(2);
      g.hasValue = true;
    }
    if (!spec) {
      *message = "unknown option " + ToUtf8(g.name);
      return false;
    }
    g.id = spec->id;
    // An option with an optional value passes both this test and the next one. Without "=" it ends
    // up with hasValue false and leaves the following argument alone.
    if (spec->value == ZemOptionSpec::kNoValue && g.hasValue) {
      *message = ToUtf8(g.name) + " takes no value";
      return false;
    }
    if (spec->value == ZemOptionSpec::kValue && !g.hasValue) {
      if (i + 1 >= argc) {
        *message = ToUtf8(g.name) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, even "--" or another option, and
      // advancing i keeps it from being parsed again.
      g.value = argv[++i];
      g.hasValue = true;
    }
    options->push_back(std::move(g));
  }
  return true;
}

bool ToolArgs::Has(int id) const {
  for (const Given& g : options)
    if (g.id == id) return true;
  return false;
}

const std::u16string* ToolArgs::Last(int id) const {
  // Testing before the decrement lets the unsigned index reach 0 without wrapping. The pointer
  // returned refers into options, so it is good only while that vector is unchanged.
  for (size_t i = options.size(); i-- > 0;)
    if (options[i].id == id) return &options[i].value;
  return nullptr;
}

bool ParseToolArgs(const ToolCommand& command, int argc, char16_t* const* argv, ToolArgs* args,
                   std::string* message) {
  *args = ToolArgs();
  const std::string prefix = std::string(command.name) + ": ";
  std::vector<ZemOptionSpec> table;
  auto add = [&](const ToolOption& o) {
    // A row without a valueName takes no value, whatever its optionalValue says.
    const ZemOptionSpec::Value v = !o.valueName      ? ZemOptionSpec::kNoValue
                                   : o.optionalValue ? ZemOptionSpec::kOptionalValue
                                                     : ZemOptionSpec::kValue;
    table.push_back(ZemOptionSpec{o.id, o.shortName, o.longName, v});
  };
  for (size_t i = 0; i < command.optionCount; ++i) add(command.options[i]);
  // The common rows go in last, so a command's own row with the same spelling is matched first.
  for (const ToolOption& o : kCommonOptions) add(o);
  std::vector<ZemGivenOption> given;
  // The operands go straight into args, so after a failure args may already hold some of them.
  if (!ZemParseOptions(table.data(), table.size(), argc, argv, &given, &args->operands, message)) {
    *message = prefix + *message;
    return false;
  }
  for (const ZemGivenOption& g : given) {
    if (g.id == kToolOptionHelp) args->help = true;
    if (g.id == kToolOptionVersion) args->version = true;
    args->options.push_back(ToolArgs::Given{g.id, g.value, g.hasValue});
  }
  // Returns before the operand count is checked, so "tvsfx extract --help" works without a FILE.
  if (args->help || args->version) return true;
  const size_t n = args->operands.size();
  if (n < command.minOperands) {
    // The first operand missing, by its name in the usage line ("FILE").
    std::string names = command.operands;
    std::string missing;
    size_t at = 0;
    // Steps through the space-separated names to the one at index n. With "STUB FILE" and one
    // operand given, k = 0 yields "STUB" and k = 1 yields "FILE". If the names run out first, at
    // becomes npos and the last name stays.
    for (size_t k = 0; k <= n && at != std::string::npos; ++k) {
      const size_t end = names.find(' ', at);
      missing = names.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? end : end + 1;
    }
    *message = prefix + "no " + missing + " given (usage: tvsfx " + command.name + " [options] " +
               command.operands + ")";
    return false;
  }
  // Operands count from 0, so the one at index maxOperands is the first too many.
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

std::string ToolSynopsis(const ToolCommand& command, size_t width) {
  const std::string head = std::string("tvsfx ") + command.name;
  std::vector<std::string> words;
  for (size_t i = 0; i < command.optionCount; ++i) {
    // One spelling each, the short one where there is one: "[-o DIR]".
    const ToolOption& o = command.options[i];
    std::string w = ToUtf8(o.shortName ? o.shortName : o.longName);
    if (o.valueName)
      w += std::string(o.optionalValue ? "[=" : " ") + o.valueName + (o.optionalValue ? "]" : "");
    words.push_back("[" + w + "]");
  }
  words.push_back(command.operands);
  // out collects the whole text, while line holds just the current output line so that its width
  // can be measured.
  std::string out = head, line = head;
  for (const std::string& w : words) {
    // The 1 is the space in front of the word. With the 10 characters of "tvsfx list" and a width
    // of 20, "[-o DIR]" fits at 19. The second condition keeps a word too wide for any line from
    // producing an empty line first: it is placed and runs over.
    if (line.size() + 1 + w.size() > width && line.size() > head.size()) {
      out += "\n" + std::string(head.size(), ' ');
      line = std::string(head.size(), ' ');
    }
    out += " " + w;
    line += " " + w;
  }
  return out;
}

namespace {

// Text as roff shows it: '\' and '-' escaped, a line that begins with '.'
// or '\'' kept from being a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // The guard has to be written before the character itself. "\&" has no width in roff, so the
    // reader still sees just the dot or quote.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A help text's lines joined: '\n' in the tables only breaks the column.
std::string Flowed(const char* text) {
  // A null text becomes an empty string, so an option without help still gets its entry in the
  // manual.
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

void PrintToolManual(const ToolCommand* const* commands, size_t count, FILE* to) {
  std::fprintf(to, ".TH TVSFX 1 \"\" \"tvsfx %s\" \"User Commands\"\n", TVX_VERSION_TEXT);
  std::fprintf(
      to,
      ".SH NAME\ntvsfx \\- list, test and extract ZIP archives and self-extractors; make self-extractors\n");
  std::fprintf(to, ".SH SYNOPSIS\n.nf\n");
  // The synopsis is wrapped here to 78 columns and printed between .nf and .fi, which stop roff
  // from joining its lines again.
  for (size_t i = 0; i < count; ++i) std::fprintf(to, "%s\n", Roff(ToolSynopsis(*commands[i], 78)).c_str());
  std::fprintf(to, "tvsfx help [COMMAND]\ntvsfx \\-\\-version\n.fi\n");
  for (size_t i = 0; i < count; ++i) {
    const ToolCommand& c = *commands[i];
    std::fprintf(to, ".SH \"%s\"\n", Roff(std::string("TVSFX ") + c.name).c_str());
    // Roff runs after Flowed, so the joined text has just one line start left to guard.
    std::fprintf(to, "%s\n.PP\nOptions:\n", Roff(Flowed(c.summary)).c_str());
    for (size_t k = 0; k < c.optionCount; ++k)
      std::fprintf(to, ".TP\n.B %s\n%s\n", Roff(Spelling(c.options[k])).c_str(),
                   Roff(Flowed(c.options[k].help)).c_str());
    for (const ToolOption& o : kCommonOptions)
      std::fprintf(to, ".TP\n.B %s\n%s\n", Roff(Spelling(o)).c_str(), Roff(Flowed(o.help)).c_str());
    // The notes keep their lines: they hold tables and examples.
    if (c.notes) std::fprintf(to, ".PP\n.nf\n%s\n.fi\n", Roff(c.notes).c_str());
  }
  std::fprintf(
      to,
      ".SH EXIT STATUS\n0 done; 1 some entry failed; 2 the file could not be opened or the command line "
      "is wrong; 130 stopped by Ctrl\\-C (143 SIGTERM, 129 SIGHUP). make: 0 written, 1 failed, 2 a bad "
      "command line.\n");
  std::fprintf(to, ".SH SEE ALSO\n.BR unzip (1),\n.BR 7zz (1)\n");
}

void PrintToolVersion(FILE* to) { std::fprintf(to, "tvsfx %s\n", TVX_VERSION_TEXT); }

int ToolUsageError(const ToolCommand& command, const std::string& message) {
  Err("tvsfx: %s\n(tvsfx %s --help shows the options)\n", message.c_str(), command.name);
  // Callers can return this value directly as the exit status.
  return 2;
}

bool ParseCodePage(const std::u16string& text, uint32_t* codePage, std::string* message) {
  std::string t = ToUtf8(text);
  // Only ASCII letters are lowered, so the result does not depend on the locale.
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  uint32_t cp = 0;
  if (t == "utf-8" || t == "utf8") {
    cp = zos::kCpUtf8;
  } else {
    // The prefix is optional: "cp949" starts at 2 and "949" at 0. compare accepts a text shorter
    // than two characters, so an empty one gets as far as the digit test and fails there.
    size_t at = t.compare(0, 2, "cp") == 0 ? 2 : 0;
    // At most five digits are allowed, so cp reaches 99999 at the most and cannot overflow.
    bool digits = at < t.size() && t.size() - at <= 5;
    // A character that is no digit still enters cp once before the loop stops. That does no harm,
    // since cp is reset to 0 below whenever digits is false.
    for (size_t i = at; i < t.size() && digits; ++i) {
      if (t[i] < '0' || t[i] > '9') digits = false;
      cp = cp * 10 + static_cast<uint32_t>(t[i] - '0');
    }
    // 0 and 1 stand for the system's ANSI and OEM pages, not a page of their own.
    if (!digits || cp < 2) cp = 0;
  }
  // A code page the system cannot convert from fails even a plain letter.
  char16_t probe[4];
  // cp is tested first, so the system is not asked about page 0. A page passes only if "A"
  // converts to exactly one UTF-16 unit, and on failure *codePage keeps its old value.
  if (cp == 0 || zos::MultiByteToWideChar(cp, 0, "A", 1, probe, 4) != 1) {
    *message = "-O: unknown code page '" + ToUtf8(text) + "' (such as cp949, cp932, cp936, cp866, cp1252)";
    return false;
  }
  *codePage = cp;
  return true;
}
