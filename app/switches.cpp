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
    } else if (IsSwitch(a, u"silent", nullptr)) {
      s.silent = true;
    } else if (IsSwitch(a, u"?", nullptr)) {
      s.help = true;
    } else if (IsSwitch(a, u"j", &value) && JobCount(value) != 0) {
      s.jobs = JobCount(value);
    } else if (IsSwitch(a, u"p", &value)) {
      s.hasPassword = true;
      s.password = value;
    } else if (IsSwitch(a, u"d", &value)) {
      // The destination is the last switch: what follows is part of its
      // path, split at blanks by the argument vector.
      for (size_t j = i + 1; j < args.size(); ++j) value += u" " + args[j];
      ExpandEnvVars(value);
      s.hasTarget = !value.empty();
      s.target = value;
      break;
    }
  }
  return s;
}

const char16_t* SwitchUsageText(bool korean) {
  if (korean)
    return u"사용법: 프로그램 [/auto | /silent] [/p=암호] [/j=N] [/D=폴더]\n\n"
           u"/auto  바로 압축을 풉니다\n"
           u"/silent  창도 알림도 없이 풉니다; 결과는 종료 코드로\n"
           u"/p=암호  암호 (다른 사용자에게 보일 수 있습니다)\n"
           u"/j=N  압축을 푸는 스레드 수 (1-64; 기본값은 프로세서 수)\n"
           u"/D=폴더  대상 폴더 (마지막 인수)\n\n"
           u"종료 코드: 0 완료, 1 일부 파일 또는 RUN 실패, 2 압축 데이터 없음, 3 취소";
  return u"Usage: program [/auto | /silent] [/p=PASSWORD] [/j=N] [/D=FOLDER]\n\n"
         u"/auto  extract at once\n"
         u"/silent  no window, no message; the exit status tells the result\n"
         u"/p=PASSWORD  the password (other users can see it)\n"
         u"/j=N  the threads that extract (1 to 64; default: the processors)\n"
         u"/D=FOLDER  the destination (the last argument)\n\n"
         u"Exit status: 0 done, 1 some file or RUN failed, 2 no archive, 3 cancelled";
}
