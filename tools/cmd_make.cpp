// cmd_make.cpp - tvsfx make: a self-extractor from files and folders
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/input_tree.h"
#include "builder/settings_text.h"
#include "builder/sfx_builder.h"
#include "builder/stub_image.h"
#include "io/in_file_stream.h"
#include "tools/commands.h"
#include "tools/text_out.h"

namespace {

const char kMakeUsage[] =
    "usage: tvsfx make -o OUT.exe [options] INPUT...\n"
    "\n"
    "Builds a self-extractor: the stub, then a ZIP archive of the INPUTs whose\n"
    "comment carries the settings the self-extractor shows and follows.\n"
    "\n"
    "INPUT is a file or a folder. Names in the archive are relative to the\n"
    "INPUT's parent: a folder keeps its own name (docs -> docs/...), DIR/.\n"
    "takes only what the folder holds. Entries are sorted by name.\n"
    "\n"
    "  -o, --output OUT.exe      the self-extractor to write\n"
    "  --method store|deflate|lzma|xz\n"
    "                            compression (default lzma); an entry that does\n"
    "                            not get smaller is stored\n"
    "  --level 0-9               compression level (default 5)\n"
    "  --threads N               compressing threads (default: one per processor)\n"
    "  --encrypt aes256|aes192|aes128|zipcrypto\n"
    "                            encrypt every file (WinZip AES or the traditional\n"
    "                            cipher); the password comes from --password-file,\n"
    "                            or is asked for on the terminal\n"
    "  --password-file FILE      the first line of FILE is the password (printable\n"
    "                            ASCII, at most 128 characters for AES)\n"
    "  --settings FILE           the settings text (UTF-8): [CONFIG] and [LANG]\n"
    "  --title TEXT              [CONFIG] TITLE: the window title\n"
    "  --target DIR              [CONFIG] TARGET: the destination folder offered\n"
    "                            (%NAME% is an environment variable)\n"
    "  --run COMMAND             [CONFIG] RUN: started after a successful extraction\n"
    "  --message TEXT            [CONFIG] MESSAGE: the text above the controls\n"
    "  --autoclose[=N]           [CONFIG] AUTOCLOSE (default 1): close when done\n"
    "  --lang en|ko              the captions added when the settings have no\n"
    "                            [LANG] section (default en)\n"
    "  --stub PATH               the stub (default: torvanix-sfx.exe beside tvsfx)\n"
    "  --volume-size SIZE        write OUT.exe, OUT.e01, OUT.e02 ... of at most SIZE\n"
    "                            bytes each (suffix K, M or G for KiB, MiB, GiB);\n"
    "                            OUT.exe holds the stub alone, the archive follows\n"
    "  -q, --quiet               no warnings, no summary\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, is the latest time stored (and MS-DOS times\n"
    "are written in UTC): a build without encryption then gives the same bytes\n"
    "every time.\n"
    "Exit status: 0 written; 1 failed, nothing written; 2 bad command line.\n";

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// Reads a whole file (at most `limit` bytes); false with *error.
bool ReadWholeFile(const char16_t* path, size_t limit, std::string* bytes, std::string* error) {
  CZemSourceFile file;
  if (!file.Open(path, error)) return false;
  bytes->clear();
  char buf[65536];
  for (;;) {
    uint32_t got = 0;
    if (!file.Read(buf, sizeof buf, &got, error)) return false;
    if (got == 0) return true;
    bytes->append(buf, got);
    if (bytes->size() > limit) {
      *error = ZemQuoted(path) + " is too long";
      return false;
    }
  }
}

// SIZE with an optional K, M or G (binary multiples), "B" or "iB" after it.
bool ParseSize(const std::u16string& text, uint64_t* out) {
  size_t i = 0;
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (n > (~0ull - 9) / 10) return false;
    n = n * 10 + static_cast<uint64_t>(text[i] - u'0');
  }
  if (i == 0) return false;
  std::u16string unit = Lower(text.substr(i));
  int shift = 0;
  if (!unit.empty() && (unit[0] == u'k' || unit[0] == u'm' || unit[0] == u'g')) {
    shift = unit[0] == u'k' ? 10 : unit[0] == u'm' ? 20 : 30;
    unit.erase(0, 1);
    if (unit == u"ib" || unit == u"b") unit.clear();
  } else if (unit == u"b") {
    unit.clear();
  }
  if (!unit.empty() || (shift && n > (~0ull >> shift))) return false;
  *out = n << shift;
  return true;
}

// The password: printable ASCII, because the self-extractor turns the
// typed password into bytes with the user's own code page.
bool CheckPassword(const std::string& pw, bool aes, std::string* error) {
  if (pw.empty()) {
    *error = "the password is empty";
    return false;
  }
  for (unsigned char c : pw) {
    if (c < 0x20 || c > 0x7E) {
      *error =
          "the password must be printable ASCII: the self-extractor converts what the user types with "
          "the user's code page, so other characters may not give the same bytes";
      return false;
    }
  }
  if (aes && pw.size() > kZemAesMaxPassword) {
    *error = "a WinZip AES password has at most " + std::to_string(kZemAesMaxPassword) + " characters";
    return false;
  }
  return true;
}

bool PasswordFromFile(const char16_t* path, std::string* pw, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, 1 << 16, &bytes, error)) return false;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  const size_t nl = bytes.find('\n');
  *pw = bytes.substr(0, nl);
  if (!pw->empty() && pw->back() == '\r') pw->pop_back();
  ZemSecureZero(&bytes[0], bytes.size());
  return true;
}

bool PasswordFromTerminal(std::string* pw, std::string* error) {
  char16_t a[256], b[256];
  bool ok =
      zos::ReadConsolePassword("Password: ", a, 256) && zos::ReadConsolePassword("Password again: ", b, 256);
  if (!ok) {
    *error = "no password: give --password-file FILE (there is no terminal to ask on)";
  } else if (ZemWcsCmp(a, b) != 0) {
    *error = "the two passwords differ";
    ok = false;
  } else {
    std::u16string w(a);
    ok = WideToUtf8Strict(w, pw);
    ZemSecureZero(&w[0], w.size() * sizeof(char16_t));
    if (!ok) *error = "the password is not valid text";
  }
  ZemSecureZero(a, sizeof a);
  ZemSecureZero(b, sizeof b);
  return ok;
}

// Warnings to stderr, progress on a terminal.
class MakeReport : public IZemBuildProgress {
 public:
  MakeReport(bool quiet, bool progress) : quiet_(quiet), progress_(progress) {}
  virtual ~MakeReport() = default;
  void Warning(const std::string& text) override {
    if (quiet_) return;
    Clear();
    Err("tvsfx: warning: %s\n", text.c_str());
  }
  void Progress(uint64_t done, uint64_t total, const std::string& entry) override {
    if (!progress_) return;
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    const uint32_t now = zos::GetTickCount();
    if (!entry.empty() && percent == last_ && now - tick_ < 200) return;
    last_ = percent;
    tick_ = now;
    Err("\r%3d%% %s\033[K", percent, entry.c_str());
    shown_ = true;
  }
  void Clear() {
    if (shown_) Err("\r\033[K");
    shown_ = false;
  }

 private:
  bool quiet_;
  bool progress_;
  bool shown_ = false;
  int last_ = -1;
  uint32_t tick_ = 0;
};

int UsageError(const std::string& text) {
  Err("tvsfx: %s\n(tvsfx make --help shows the options)\n", text.c_str());
  return 2;
}

}  // namespace

int RunMake(int argc, char16_t** argv) {
  ZemBuildOptions o;
  ZemSettingsRequest settings;
  std::u16string settingsFile, passwordFile;
  bool quiet = false, encrypt = false, optionsEnded = false;

  for (int i = 0; i < argc; ++i) {
    std::u16string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
      continue;
    }
    std::u16string value;
    bool hasValue = false;
    if (arg.size() > 2 && arg[0] == u'-' && arg[1] == u'-') {
      const size_t eq = arg.find(u'=');
      if (eq != std::u16string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    auto take = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    const std::string name = ToUtf8(arg);
    if (arg == u"--help" || arg == u"-h") {
      Out("%s", kMakeUsage);
      return 0;
    } else if (arg == u"-q" || arg == u"--quiet") {
      quiet = true;
    } else if (arg == u"--autoclose") {
      settings.config.emplace_back(u"AUTOCLOSE", hasValue ? value : std::u16string(u"1"));
    } else if (arg == u"-o" || arg == u"--output" || arg == u"--method" || arg == u"--level" ||
               arg == u"--threads" || arg == u"--encrypt" || arg == u"--password-file" ||
               arg == u"--settings" || arg == u"--title" || arg == u"--target" || arg == u"--run" ||
               arg == u"--message" || arg == u"--lang" || arg == u"--stub" || arg == u"--volume-size") {
      if (!take()) return UsageError(name + " needs a value");
      if (arg == u"-o" || arg == u"--output") {
        o.output = value;
      } else if (arg == u"--method") {
        const std::u16string m = Lower(value);
        if (m == u"store")
          o.method = 0;
        else if (m == u"deflate")
          o.method = 8;
        else if (m == u"lzma")
          o.method = 14;
        else if (m == u"xz")
          o.method = 95;
        else
          return UsageError("unknown method '" + ToUtf8(value) + "' (store, deflate, lzma or xz)");
      } else if (arg == u"--level") {
        if (value.size() != 1 || value[0] < u'0' || value[0] > u'9')
          return UsageError("--level takes 0 to 9");
        o.level = static_cast<uint32_t>(value[0] - u'0');
      } else if (arg == u"--threads") {
        uint64_t n = 0;
        if (!ParseSize(value, &n) || n == 0 || n > 1024 ||
            value.find_first_not_of(u"0123456789") != std::u16string::npos)
          return UsageError("--threads takes a number from 1 to 1024");
        o.threads = static_cast<uint32_t>(n);
      } else if (arg == u"--encrypt") {
        const std::u16string c = Lower(value);
        encrypt = true;
        if (c == u"aes256")
          o.cipher = ZemCipher::kAes256;
        else if (c == u"aes192")
          o.cipher = ZemCipher::kAes192;
        else if (c == u"aes128")
          o.cipher = ZemCipher::kAes128;
        else if (c == u"zipcrypto")
          o.cipher = ZemCipher::kZipCrypto;
        else
          return UsageError("unknown cipher '" + ToUtf8(value) + "' (aes256, aes192, aes128 or zipcrypto)");
      } else if (arg == u"--password-file") {
        passwordFile = value;
      } else if (arg == u"--settings") {
        settingsFile = value;
      } else if (arg == u"--title") {
        settings.config.emplace_back(u"TITLE", value);
      } else if (arg == u"--target") {
        settings.config.emplace_back(u"TARGET", value);
      } else if (arg == u"--run") {
        settings.config.emplace_back(u"RUN", value);
      } else if (arg == u"--message") {
        settings.config.emplace_back(u"MESSAGE", value);
      } else if (arg == u"--lang") {
        const std::u16string l = Lower(value);
        if (l == u"en")
          settings.lang = ZemLang::kEnglish;
        else if (l == u"ko")
          settings.lang = ZemLang::kKorean;
        else
          return UsageError("unknown language '" + ToUtf8(value) + "' (en or ko)");
        settings.langGiven = true;
      } else if (arg == u"--stub") {
        o.stub = value;
      } else if (arg == u"--volume-size") {
        if (!ParseSize(value, &o.volumeSize) || o.volumeSize == 0)
          return UsageError("--volume-size takes a size such as 650M or 4294967295");
      }
    } else {
      return UsageError("unknown option " + name);
    }
  }
  if (o.output.empty()) return UsageError("no output: give -o OUT.exe");
  if (o.inputs.empty()) return UsageError("no INPUT: name the files and folders to put in");
  if (!passwordFile.empty() && !encrypt) return UsageError("--password-file without --encrypt");

  std::string error;
  MakeReport report(quiet, !quiet && zos::IsTerminal(2));

  // The stub.
  if (o.stub.empty()) {
    const std::vector<std::u16string> candidates = DefaultStubCandidates();
    for (const auto& c : candidates) {
      if (IsExistingFile(c.c_str())) {
        o.stub = c;
        break;
      }
    }
    if (o.stub.empty()) {
      std::string looked;
      for (const auto& c : candidates) looked += (looked.empty() ? "'" : " and '") + ToUtf8(c) + "'";
      Err("tvsfx: no stub: torvanix-sfx.exe is not beside tvsfx (looked for %s); give --stub PATH\n",
          looked.c_str());
      return 1;
    }
  }

  // SOURCE_DATE_EPOCH: a decimal number of seconds since 1970.
  char16_t epoch[64];
  const uint32_t n = zos::GetEnvironmentVariable(u"SOURCE_DATE_EPOCH", epoch, 64);
  if (n > 0 && n < 64) {
    const std::u16string e(epoch, n);
    uint64_t v = 0;
    if (e.find_first_not_of(u"0123456789") != std::u16string::npos || e.size() > 18 || !ParseSize(e, &v)) {
      Err("tvsfx: SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '%s'\n", ToUtf8(e).c_str());
      return 1;
    }
    o.haveEpoch = true;
    o.epoch = static_cast<int64_t>(v);
  }

  // The settings text.
  std::string settingsBytes;
  if (!settingsFile.empty()) {
    if (!ReadWholeFile(settingsFile.c_str(), 1 << 20, &settingsBytes, &error)) {
      Err("tvsfx: %s\n", error.c_str());
      return 1;
    }
    settings.text = &settingsBytes;
    settings.textName = ToUtf8(settingsFile);
  }
  if (!BuildSettingsComment(settings, &report, &o.comment, &error)) {
    Err("tvsfx: %s\n", error.c_str());
    return 1;
  }

  // The password, never from the command line.
  if (encrypt) {
    const bool got = !passwordFile.empty() ? PasswordFromFile(passwordFile.c_str(), &o.password, &error)
                                           : PasswordFromTerminal(&o.password, &error);
    if (!got || !CheckPassword(o.password, o.cipher != ZemCipher::kZipCrypto, &error)) {
      ZemSecureZero(&o.password[0], o.password.size());
      Err("tvsfx: %s\n", error.c_str());
      return 1;
    }
  }

  ZemBuildSummary summary;
  const bool ok = BuildSelfExtractor(o, &report, &summary, &error);
  if (!o.password.empty()) ZemSecureZero(&o.password[0], o.password.size());
  report.Clear();
  if (!ok) {
    Err("tvsfx: %s\n", error.c_str());
    return 1;
  }
  for (const auto& r : summary.removedVolumes)
    report.Warning("removed '" + ToUtf8(r) +
                   "', a volume of an earlier build that the new one does not have");
  if (!quiet) {
    Out("%s: %llu files, %llu folders, %llu bytes in, %llu bytes out", ToUtf8(o.output).c_str(),
        static_cast<unsigned long long>(summary.files), static_cast<unsigned long long>(summary.folders),
        static_cast<unsigned long long>(summary.inputBytes),
        static_cast<unsigned long long>(summary.outputBytes));
    if (summary.volumes > 1) Out(" in %u volumes", summary.volumes);
    Out("\n");
  }
  return 0;
}
