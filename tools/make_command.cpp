// make_command.cpp - the option table of tvsfx make and the command record it gives
#include "tools/make_command.h"

#include "builder/build_text.h"
#include "builder/pe_resources.h"
#include "engine/zip_format.h"

// Turns the arguments of make into a ZemMakeCommand. The table kZemMakeOptions gives the argument
// parser its spellings and help texts, and the id in each row leads to the case in Apply that
// checks and stores the value. ZemMakeCommandFromArgs starts from an empty record, applies the
// options in their given order and then checks what can be judged only for the whole command, such
// as a missing output. ZemParseMakeCommand takes the same path straight from argv. ZemParseSize
// reads sizes and also serves as the number parser for --threads.
const char kZemMakeSummary[] =
    "Builds OUT.exe (-o, required), a self-extractor: the stub, then a ZIP\n"
    "archive of the INPUTs whose comment carries the settings the\n"
    "self-extractor shows and follows.\n"
    "\n"
    "INPUT is a file or a folder. Names in the archive are relative to the\n"
    "INPUT's parent: a folder keeps its own name (docs -> docs/...), DIR/.\n"
    "takes only what the folder holds. Entries are sorted by name.";

const char kZemMakeNotes[] =
    "SOURCE_DATE_EPOCH, when set, is the latest time stored (and MS-DOS times\n"
    "are written in UTC): a build without encryption then gives the same bytes\n"
    "every time.\n"
    "Exit status: 0 written; 1 failed, nothing written; 2 bad command line.";

namespace {

// Changes A to Z only, by adding 32 ('K' 75 becomes 'k' 107), so the result does not depend on a
// locale. It works on a copy, and error messages can still quote what the user typed.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

enum MakeOption {
  kQuiet,
  kOutput,
  kMethod,
  kLevel,
  kThreads,
  kEncrypt,
  kPasswordFile,
  kSettings,
  kTitle,
  kTarget,
  kRun,
  kMessage,
  kAutoClose,
  kLang,
  kStub,
  kVolumeSize,
  kIcon,
  kVersionInfo,
  kAdmin,
  kWait,
  kCleanup,
  kDryRun,
  kSymlinks,
};

}  // namespace

const ToolOption kZemMakeOptions[] = {
    {kOutput, u"-o", u"--output", "OUT.exe", "the self-extractor to write", false},
    {kMethod, nullptr, u"--method", "auto|store|deflate|lzma|xz",
     "compression; an entry that does not get smaller\n"
     "is stored. auto (the default): xz for an entry\n"
     "of 8 MiB or more, cut into blocks that several\n"
     "threads compress at once, lzma for the smaller\n"
     "ones; lzma gives each entry one stream on one\n"
     "thread (a large file then sets the time); the\n"
     "self-extractor reads all of them",
     false},
    {kLevel, nullptr, u"--level", "0-9", "compression level (default 5)", false},
    {kThreads, nullptr, u"--threads", "N", "compressing threads (default: one per processor)", false},
    {kEncrypt, nullptr, u"--encrypt", "aes256|aes192|aes128|zipcrypto",
     "encrypt every file (WinZip AES or the traditional\n"
     "cipher); the password comes from --password-file,\n"
     "or is asked for on the terminal",
     false},
    {kPasswordFile, nullptr, u"--password-file", "FILE",
     "the first line of FILE is the password (printable\n"
     "ASCII, at most 128 characters for AES)",
     false},
    {kSettings, nullptr, u"--settings", "FILE", "the settings text (UTF-8): [CONFIG] and [LANG]", false},
    {kTitle, nullptr, u"--title", "TEXT", "[CONFIG] TITLE: the window title", false},
    {kTarget, nullptr, u"--target", "DIR",
     "[CONFIG] TARGET: the destination folder offered\n"
     "(%NAME% is an environment variable)",
     false},
    {kRun, nullptr, u"--run", "COMMAND", "[CONFIG] RUN: started after a successful extraction", false},
    {kMessage, nullptr, u"--message", "TEXT", "[CONFIG] MESSAGE: the text above the controls", false},
    {kAutoClose, nullptr, u"--autoclose", "N", "[CONFIG] AUTOCLOSE (default 1): close when done", true},
    {kLang, nullptr, u"--lang", "en|ko",
     "the captions added when the settings have no\n"
     "[LANG] section (default en)",
     false},
    {kStub, nullptr, u"--stub", "PATH", "the stub (default: torvanix-sfx.exe beside tvsfx)", false},
    {kVolumeSize, nullptr, u"--volume-size", "SIZE",
     "write OUT.exe, OUT.e01, OUT.e02 ... of at most SIZE\n"
     "bytes each (suffix K, M or G for KiB, MiB, GiB);\n"
     "OUT.exe holds the stub alone, the archive follows",
     false},
    {kIcon, nullptr, u"--icon", "FILE.ico", "the program's icon: every image of the .ico", false},
    {kVersionInfo, nullptr, u"--version-info", "KEY=VALUE",
     "a version string Explorer shows (repeatable):\n"
     "CompanyName, FileDescription, FileVersion,\n"
     "InternalName, LegalCopyright, OriginalFilename,\n"
     "ProductName, ProductVersion, Comments; a\n"
     "FileVersion or ProductVersion a.b.c.d also sets\n"
     "the version numbers. The stub's own version\n"
     "information is replaced as a whole",
     false},
    {kAdmin, nullptr, u"--admin", nullptr,
     "the self-extractor asks for administrator rights\n"
     "(needed to write under %ProgramFiles%)",
     false},
    {kWait, nullptr, u"--wait", nullptr,
     "[CONFIG] WAIT=1: wait for RUN to end and exit\n"
     "with its status",
     false},
    {kCleanup, nullptr, u"--cleanup", nullptr,
     "[CONFIG] CLEANUP=1 (and WAIT=1): once RUN has\n"
     "ended, remove what the run extracted, never a\n"
     "file or folder that was there before",
     false},
    {kDryRun, u"-n", u"--dry-run", nullptr,
     "check everything and list the entries (the names\n"
     "the user will get, sizes, methods); write nothing",
     false},
    {kSymlinks, nullptr, u"--symlinks", nullptr,
     "store every symbolic link as a link (its text,\n"
     "to a file or folder, inside or not, dangling),\n"
     "never what it points to; without it a link to a\n"
     "file of the inputs is followed, others are left\n"
     "out with a warning. Not on Windows",
     false},
    {kQuiet, u"-q", u"--quiet", nullptr, "no warnings, no summary", false},
};

// Computed from the array, so a new row needs no second edit.
const size_t kZemMakeOptionCount = sizeof kZemMakeOptions / sizeof kZemMakeOptions[0];

namespace {

// One option's value into the command; false with *message.
bool Apply(const ToolArgs::Given& g, ZemMakeCommand* c, std::string* message) {
  const std::u16string& v = g.value;
  ZemBuildOptions& o = c->build;
  switch (g.id) {
    case kQuiet:
      c->quiet = true;
      return true;
    case kOutput:
      o.output = v;
      return true;
    case kMethod: {
      const std::u16string m = Lower(v);
      if (m == u"auto")
        o.method = kZemMethodAuto;
      else if (m == u"store")
        o.method = kZemMethodStore;
      else if (m == u"deflate")
        o.method = kZemMethodDeflate;
      else if (m == u"lzma")
        o.method = kZemMethodLzma;
      else if (m == u"xz")
        o.method = kZemMethodXz;
      else
        return (*message = "unknown method '" + ZemUtf8(v) + "' (auto, store, deflate, lzma or xz)"), false;
      return true;
    }
    case kLevel:
      if (v.size() != 1 || v[0] < u'0' || v[0] > u'9') return (*message = "--level takes 0 to 9"), false;
      o.level = static_cast<uint32_t>(v[0] - u'0');
      return true;
    case kThreads: {
      uint64_t n = 0;
      if (v.find_first_not_of(u"0123456789") != std::u16string::npos || !ZemParseSize(v, &n) || n == 0 ||
          n > 1024)
        return (*message = "--threads takes a number from 1 to 1024"), false;
      o.threads = static_cast<uint32_t>(n);
      return true;
    }
    case kEncrypt: {
      const std::u16string m = Lower(v);
      c->encrypt = true;
      if (m == u"aes256")
        o.cipher = ZemCipher::kAes256;
      else if (m == u"aes192")
        o.cipher = ZemCipher::kAes192;
      else if (m == u"aes128")
        o.cipher = ZemCipher::kAes128;
      else if (m == u"zipcrypto")
        o.cipher = ZemCipher::kZipCrypto;
      else
        return (*message = "unknown cipher '" + ZemUtf8(v) + "' (aes256, aes192, aes128 or zipcrypto)"),
               false;
      return true;
    }
    case kPasswordFile:
      c->passwordFile = v;
      return true;
    case kSettings:
      c->settingsFile = v;
      return true;
    case kTitle:
      c->settings.config.emplace_back(u"TITLE", v);
      return true;
    case kTarget:
      c->settings.config.emplace_back(u"TARGET", v);
      return true;
    case kRun:
      c->settings.config.emplace_back(u"RUN", v);
      return true;
    case kMessage:
      c->settings.config.emplace_back(u"MESSAGE", v);
      return true;
    case kAutoClose:
      c->settings.config.emplace_back(u"AUTOCLOSE", g.hasValue ? v : std::u16string(u"1"));
      return true;
    case kLang: {
      const std::u16string l = Lower(v);
      if (l == u"en")
        c->settings.lang = ZemLang::kEnglish;
      else if (l == u"ko")
        c->settings.lang = ZemLang::kKorean;
      else
        return (*message = "unknown language '" + ZemUtf8(v) + "' (en or ko)"), false;
      c->settings.langGiven = true;
      return true;
    }
    case kStub:
      o.stub = v;
      return true;
    case kVolumeSize:
      if (!ZemParseSize(v, &o.volumeSize) || o.volumeSize == 0)
        return (*message = "--volume-size takes a size such as 650M or 4294967295"), false;
      return true;
    case kIcon:
      o.icon = v;
      return true;
    case kVersionInfo: {
      const size_t eq = v.find(u'=');
      if (eq == std::u16string::npos)
        return (*message = "--version-info takes KEY=VALUE, such as ProductName=My App"), false;
      std::u16string key;
      if (!ZemCheckVersionKey(v.substr(0, eq), &key, message)) return false;
      // FileVersion is the number Windows compares (Windows Installer, an
      // update that checks it): one that does not read as a.b.c.d would
      // silently become 0.0.0.0.
      uint32_t high = 0, low = 0;
      if (key == u"FileVersion" && !ZemParseVersionNumber(v.substr(eq + 1), &high, &low))
        return (*message = "--version-info FileVersion=" + ZemUtf8(v.substr(eq + 1)) +
                           " is no version number: give one to four numbers up to 65535, such as 2.4.0.17"),
               false;
      for (auto& kv : o.versionInfo) {
        if (kv.first == key) {
          kv.second = v.substr(eq + 1);
          return true;
        }
      }
      o.versionInfo.emplace_back(key, v.substr(eq + 1));
      return true;
    }
    case kAdmin:
      o.admin = true;
      return true;
    case kWait:
      c->settings.config.emplace_back(u"WAIT", u"1");
      return true;
    case kCleanup:
      // Removing after RUN means waiting for RUN.
      c->settings.config.emplace_back(u"WAIT", u"1");
      c->settings.config.emplace_back(u"CLEANUP", u"1");
      return true;
    case kDryRun:
      o.dryRun = true;
      return true;
    case kSymlinks:
      o.storeLinks = true;
      return true;
  }
  return true;
}

}  // namespace

// Overwrites *command completely, then returns true or false with a message that starts with
// "make: ". After a failure the record may be filled in part and is not meant to be used.
bool ZemMakeCommandFromArgs(const ToolArgs& args, ZemMakeCommand* command, std::string* message) {
  *command = ZemMakeCommand{};
  command->help = args.help;
  command->version = args.version;
  // Help and version need neither output nor input, so they return before the options are applied
  // and checked.
  if (args.help || args.version) return true;
  for (const ToolArgs::Given& g : args.options)
    if (!Apply(g, command, message)) return (*message = "make: " + *message), false;
  command->build.inputs = args.operands;
  // The output is checked before the inputs, so a bare make asks for -o first.
  if (command->build.output.empty()) return (*message = "make: no output: give -o OUT.exe"), false;
  if (command->build.inputs.empty())
    return (*message = "make: no INPUT: name the files and folders to put in"), false;
  // Tested after all options are applied, so --password-file may stand before or after --encrypt.
  if (!command->passwordFile.empty() && !command->encrypt)
    return (*message = "make: --password-file without --encrypt"), false;
  return true;
}

// For callers that hold argv instead of parsed arguments. The record built here has no function to
// run, because it only describes the syntax, and its minimum of 0 operands leaves it to
// ZemMakeCommandFromArgs to name what is missing.
bool ZemParseMakeCommand(int argc, char16_t* const* argv, ZemMakeCommand* command, std::string* message) {
  const ToolCommand syntax = {"make", "INPUT...",       kZemMakeSummary, kZemMakeOptions, kZemMakeOptionCount,
                              0,      kToolAnyOperands, kZemMakeNotes,   nullptr};
  ToolArgs args;
  *command = ZemMakeCommand{};
  // The command was reset just before, so a parse error leaves default values in it and nothing
  // from an earlier use.
  return ParseToolArgs(syntax, argc, argv, &args, message) && ZemMakeCommandFromArgs(args, command, message);
}

// Reads decimal digits and an optional unit in either case: K, M or G, alone or followed by B or
// iB, all in powers of 1024, or a plain B. 650M gives 650 << 20 = 681574400. Signs, spaces and
// fractions are refused, and *out is written only on success.
bool ZemParseSize(const std::u16string& text, uint64_t* out) {
  size_t i = 0;
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Keeps the next step from overflowing: the largest n let through, 1844674407370955160,
    // becomes at most 18446744073709551609 with another digit, which still fits 64 bits.
    if (n > (~0ull - 9) / 10) return false;
    n = n * 10 + static_cast<uint64_t>(text[i] - u'0');
  }
  // At least one digit is needed, so an empty text or a bare K fails.
  if (i == 0) return false;
  std::u16string unit = Lower(text.substr(i));
  int shift = 0;
  if (!unit.empty() && (unit[0] == u'k' || unit[0] == u'm' || unit[0] == u'g')) {
    shift = unit[0] == u'k' ? 10 : unit[0] == u'm' ? 20 : 30;
    unit.erase(0, 1);
    // The first letter has set the shift, and only these two endings may follow it: KiB leaves ib
    // and is accepted, while Kx leaves x and fails below.
    if (unit == u"ib" || unit == u"b") unit.clear();
  } else if (unit == u"b") {
    unit.clear();
  }
  // Whatever is left of the unit is an error. The second test refuses a number whose high bits the
  // shift would push out: with G the largest is 2^34 - 1. Without a shift any n fits.
  if (!unit.empty() || (shift && n > (~0ull >> shift))) return false;
  *out = n << shift;
  return true;
}
