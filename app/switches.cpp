// switches.cpp - parsing the self-extractor's command line
#include "app/switches.h"

#include "engine/settings.h"
#include "platform/limits.h"

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// True when arg is the switch name (lower case, without its '/' or '-'),
// whole or, with a value, followed by '='; *value then gets what follows it.
bool IsSwitch(const std::u16string& arg, const char16_t* name, std::u16string* value) {
  if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) return false;
  size_t i = 1;
  for (; *name; ++name, ++i)
    if (i >= arg.size() || FoldAscii(arg[i]) != *name) return false;
  if (!value) return i == arg.size();
  if (i >= arg.size() || arg[i] != u'=') return false;
  *value = arg.substr(i + 1);
  return true;
}

// A thread count as every program takes it (1 to kZemMaxThreads), or 0.
uint32_t JobCount(const std::u16string& text) { return ZemParseThreadCount(text.data(), text.size()); }

}  // namespace

SfxSwitches ParseSwitches(const std::vector<std::u16string>& args) {
  SfxSwitches s;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    std::u16string value;
    if (IsSwitch(a, u"auto", nullptr)) {
      s.autoRun = true;
    } else if (IsSwitch(a, u"silent", nullptr) || IsSwitch(a, u"s", nullptr) ||
               IsSwitch(a, u"verysilent", nullptr)) {
      s.silent = true;
    } else if (IsSwitch(a, u"?", nullptr)) {
      s.help = true;
    } else if (IsSwitch(a, u"j", &value) && JobCount(value) != 0) {
      s.jobs = JobCount(value);
    } else if (IsSwitch(a, u"p", &value)) {
      s.hasPassword = true;
      s.password = value;
    } else if (IsSwitch(a, u"log", &value) && !value.empty()) {
      ExpandEnvVars(value);
      s.hasLog = true;
      s.logPath = value;
    } else if (IsSwitch(a, u"d", &value)) {
      // The destination is the last switch: what follows is part of its
      // path, split at blanks by the argument vector.
      for (size_t j = i + 1; j < args.size(); ++j) value += u" " + args[j];
      ExpandEnvVars(value);
      s.hasTarget = !value.empty();
      s.target = value;
      break;
    } else if (s.refused.empty()) {
      s.refused = a.empty() ? u"\"\"" : a;
    }
  }
  return s;
}

const char16_t* SwitchUsageText() {
  // The full text, each switch explained, comes with the settings
  // (MSG_USAGE): this one serves a program whose archive cannot be read.
  return u"Usage: %1 [/auto | /silent | /S | /VERYSILENT] [/p=PASSWORD] [/j=N] [/log=FILE] [/D=FOLDER]\n\n"
         u"Exit status: 0 done, 1 some file failed, 2 no archive or a wrong switch, 3 cancelled, "
         u"4 RUN could not be started";
}

std::u16string FormatUsage(const std::u16string& usage, const std::u16string& program) {
  std::u16string out;
  for (size_t i = 0; i < usage.size(); ++i) {
    if (usage[i] == u'%' && i + 1 < usage.size() && usage[i + 1] == u'1') {
      out += program;
      ++i;
    } else if (usage[i] == u'\\' && i + 1 < usage.size() && usage[i + 1] == u'n') {
      out += u'\n';
      ++i;
    } else {
      out += usage[i];
    }
  }
  return out;
}
