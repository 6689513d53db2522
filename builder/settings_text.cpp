// settings_text.cpp - assembling and checking the settings text of a build
#include "builder/settings_text.h"

#include <algorithm>
#include <map>

#include "engine/settings.h"

extern const char kZemLangEnglish[];
extern const char kZemLangKorean[];

namespace {

const char kBom[] = "\xEF\xBB\xBF";

const char16_t* const kConfigKeys[] = {u"TARGET",    u"TITLE", u"MESSAGE", u"RUN",
                                       u"AUTOCLOSE", u"WAIT",  u"CLEANUP"};
const char16_t* const kLangKeys[] = {u"STATIC_TARGET_PATH",
                                     u"BTN_SELECT_FOLDER",
                                     u"BTN_EXTRACT",
                                     u"BTN_CLOSE",
                                     u"BTN_CANCEL",
                                     u"BTN_OPEN_FOLDER",
                                     u"CHK_OVERWRITE",
                                     u"ERR_INVALID_PASSWORD",
                                     u"ERR_ERROR_OCCURRED",
                                     u"ASK_OVERWRITE",
                                     u"MSG_COMPLETED",
                                     u"IDD_PASSWORD",
                                     u"IDC_STATIC_PASSWORD_MSG",
                                     u"IDC_CHECK_HIDE_PASSWORD",
                                     u"MB_OK",
                                     u"MB_YES",
                                     u"MB_NO",
                                     u"MB_CANCEL"};
// Keys the self-extractor reads when given and otherwise shows its own
// English captions for.
const char16_t* const kOptionalLangKeys[] = {u"MB_YES_ALL",        u"MB_NO_ALL",         u"ERR_DISK_FULL",
                                             u"ERR_ACCESS_DENIED", u"ERR_DAMAGED_DATA",  u"ERR_CANNOT_WRITE",
                                             u"ERR_UNSUPPORTED",   u"ERR_RUN_FAILED",    u"MSG_USAGE",
                                             u"MSG_SKIPPED",       u"MSG_MISSING_VOLUME"};

std::u16string Upper(const std::u16string& s) {
  std::u16string r(s);
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

std::u16string Trim(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSettingsSpace(s[b])) ++b;
  while (e > b && IsSettingsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

template <size_t N>
bool IsOneOf(const std::u16string& upper, const char16_t* const (&list)[N]) {
  for (const char16_t* k : list)
    if (upper == k) return true;
  return false;
}

// The edit distance of two keys (insertions, deletions, changes and swaps
// of two neighbours, each one step), for naming the key a typo meant.
size_t Distance(const std::u16string& a, const std::u16string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known name an unknown one is a clear typo of: one step away (two for
// names of eight letters or more), and no other known name as close.
template <size_t N>
std::u16string Meant(const std::u16string& upper, const char16_t* const (&list)[N]) {
  const size_t most = upper.size() >= 8 ? 2 : 1;
  std::u16string best;
  size_t bestDistance = most + 1;
  bool tie = false;
  for (const char16_t* k : list) {
    const size_t d = Distance(upper, k);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance) {
      tie = true;
    }
  }
  return bestDistance <= most && !tie ? best : std::u16string();
}

std::string DidYouMean(const std::u16string& meant, const char* open = "", const char* close = "") {
  return meant.empty() ? std::string() : std::string(": did you mean ") + open + ZemUtf8(meant) + close + "?";
}

// A line as the parser classifies it.
struct Line {
  enum Kind { kEmpty, kHeader, kComment, kBare, kKeyValue } kind;
  std::u16string name;  // header: the section name; bare and key/value: the key
};

Line Classify(const std::u16string& raw) {
  std::u16string s;
  for (char16_t c : raw)
    if (c != u'\r') s += c;
  s = Trim(s);
  if (s.empty()) return {Line::kEmpty, {}};
  if (s.size() >= 2 && s.front() == u'[' && s.back() == u']')
    return {Line::kHeader, Trim(s.substr(1, s.size() - 2))};
  if (s.front() == u';') return {Line::kComment, {}};
  const size_t eq = s.find(u'=');
  if (eq == std::u16string::npos) {
    const size_t semi = s.find(u';');
    return {Line::kBare, Trim(semi == std::u16string::npos ? s : s.substr(0, semi))};
  }
  return {Line::kKeyValue, Trim(s.substr(0, eq))};
}

// The settings-line form of a value the parser is to give back exactly:
// it trims blanks and removes one pair of enclosing quotes or apostrophes,
// so such values get a pair of double quotes of their own.
std::u16string QuoteValue(const std::u16string& v) {
  if (v.empty()) return v;
  const bool blankEnds = IsSettingsSpace(v.front()) || IsSettingsSpace(v.back());
  const bool enclosed =
      v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\''));
  return (blankEnds || enclosed) ? u"\"" + v + u"\"" : v;
}

// Control characters other than the tab and the line ends. The text is
// the archive comment, which the self-extractor searches from the end for
// the archive's end record: with them it could hold the bytes of one.
bool IsControl(char16_t c) { return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F; }
const char kWhyNoControl[] =
    ", which a settings text must not carry: the archive comment would hold bytes that can be taken for the "
    "archive's own records";

std::string CodePoint(char16_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "U+00";
  s += kHex[(c >> 4) & 0xF];
  s += kHex[c & 0xF];
  return s;
}

// The line for one [CONFIG] key; false when the value cannot be carried.
bool ConfigLine(const std::u16string& key, std::u16string value, std::u16string* line, std::string* error) {
  const bool message = Upper(key) == u"MESSAGE";
  if (message) {
    // The dialog turns \n and \r back into line breaks.
    std::u16string v;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') continue;
      if (value[i] == u'\n')
        v += u"\\n";
      else if (value[i] == u'\r')
        v += u"\\r";
      else
        v += value[i];
    }
    value = v;
    // The dialog removes a leading double quote (and then a trailing one) once more.
    if (!value.empty() && value.front() == u'"') value = u"\"" + value + u"\"";
  }
  for (char16_t c : value) {
    if (c == u'\n' || c == u'\r' || c == 0) {
      *error = "the value of " + ZemUtf8(key) + " holds a line break, which a settings line cannot carry";
      return false;
    }
    if (IsControl(c)) {
      *error =
          "the value of " + ZemUtf8(key) + " holds the control character " + CodePoint(c) + kWhyNoControl;
      return false;
    }
  }
  *line = key + u"=" + QuoteValue(value);
  return true;
}

bool DecodeUtf8Text(const std::string& bytes, const std::string& name, std::u16string* text,
                    std::string* error) {
  std::string body = bytes;
  if (body.compare(0, 3, kBom) == 0) body.erase(0, 3);
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    *error = name + ": the settings are UTF-16 text; save them as UTF-8";
    return false;
  }
  if (body.find('\0') != std::string::npos) {
    *error = name + ": the settings hold a NUL byte, where the self-extractor would stop reading";
    return false;
  }
  if (!Utf8ToWideStrict(body, text)) {
    *error = name + ": the settings are not valid UTF-8";
    return false;
  }
  size_t line = 1;
  for (char16_t c : *text) {
    if (c == u'\n') ++line;
    if (IsControl(c)) {
      *error = name + ": line " + std::to_string(line) + " holds the control character " + CodePoint(c) +
               kWhyNoControl;
      return false;
    }
  }
  return true;
}

// The lines of the text, each without its line feed.
std::vector<std::u16string> SplitLines(const std::u16string& text, bool* endsWithBreak) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\n') {
      if (i < text.size() || start < text.size()) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  *endsWithBreak = !text.empty() && text.back() == u'\n';
  return lines;
}

// The user's lines with the command line's [CONFIG] keys in place, and the
// warnings about lines the parser ignores.
std::u16string ApplyConfig(const std::u16string& text, const std::vector<std::u16string>& configLines,
                           const std::vector<std::u16string>& configKeys, IZemBuildReport* report,
                           const std::string& name) {
  bool endsWithBreak = false;
  const std::vector<std::u16string> lines = SplitLines(text, &endsWithBreak);
  const std::u16string nl = text.find(u"\r\n") != std::u16string::npos ? u"\r\n" : u"\n";
  std::u16string out;
  std::u16string section;  // upper case; empty: no current section
  bool inserted = configLines.empty();
  bool looseLines = false;  // lines before the first header that the parser ignores
  for (const auto& raw : lines) {
    const Line l = Classify(raw);
    bool keep = true;
    if (l.kind == Line::kHeader) {
      section = Upper(l.name);
    } else if ((l.kind == Line::kBare || l.kind == Line::kKeyValue) && section.empty()) {
      looseLines = true;
      if (!(l.kind == Line::kKeyValue && l.name.empty()) && report)
        report->Warning(name + ": the line '" + ZemUtf8(Trim(raw)) +
                        "' stands outside any section and is ignored");
    } else if ((l.kind == Line::kBare || l.kind == Line::kKeyValue) && section == u"CONFIG") {
      for (const auto& k : configKeys)
        if (Upper(l.name) == k) keep = false;
    }
    if (keep) out += (!raw.empty() && raw.back() == u'\r' ? raw.substr(0, raw.size() - 1) : raw) + nl;
    if (l.kind == Line::kHeader && section == u"CONFIG" && !inserted) {
      for (const auto& c : configLines) out += c + nl;
      inserted = true;
    }
  }
  if (!endsWithBreak && !out.empty()) out.resize(out.size() - nl.size());
  if (!inserted) {
    std::u16string head = u"[CONFIG]" + nl;
    for (const auto& c : configLines) head += c + nl;
    // Lines that belonged to no section would now fall into [CONFIG]; a
    // header of no name ends the section before them.
    if (looseLines) head += u"[]" + nl;
    out = head + out;
  }
  return out;
}

void CheckParsed(const CSfxSettings& s, IZemBuildReport* report) {
  for (const auto& sec : s.Sections()) {
    const std::u16string upper = Upper(sec->name);
    const bool config = upper == u"CONFIG", lang = upper == u"LANG";
    if (!config && !lang) {
      const char16_t* const sections[] = {u"CONFIG", u"LANG"};
      const std::u16string meant = Meant(upper, sections);
      report->Warning("unknown section [" + ZemUtf8(sec->name) + "]" +
                      (meant.empty() ? std::string(": the self-extractor reads only [CONFIG] and [LANG]")
                                     : DidYouMean(meant, "[", "]")));
      continue;
    }
    std::map<std::u16string, int> count;
    for (const auto& e : sec->entries) {
      const std::u16string key = Upper(e->key);
      if (++count[key] == 2)
        report->Warning(ZemUtf8(e->key) + " is given more than once in [" + ZemUtf8(sec->name) + "]: the " +
                        (sec->entries.size() > CSfxSettings::kEntryIndexThreshold ? "last" : "first") +
                        " one counts");
      if (config ? !IsOneOf(key, kConfigKeys) : !IsOneOf(key, kLangKeys) && !IsOneOf(key, kOptionalLangKeys))
        report->Warning("unknown key " + ZemUtf8(e->key) + " in [" + ZemUtf8(sec->name) + "]" +
                        DidYouMean(config ? Meant(key, kConfigKeys) : Meant(key, kLangKeys)));
      else if (e->kind == SettingsEntry::kBare)
        report->Warning("the line " + ZemUtf8(e->key) + " in [" + ZemUtf8(sec->name) +
                        "] has no '=' and sets " + ZemUtf8(e->key) + " to nothing");
    }
  }
  if (const SettingsEntry* a = s.Find(u"CONFIG", u"AUTOCLOSE")) {
    size_t i = 0;
    const std::u16string& v = a->value;
    while (i < v.size() && IsSettingsSpace(v[i])) ++i;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) ++i;
    if (i >= v.size() || v[i] < u'0' || v[i] > u'9')
      report->Warning("AUTOCLOSE=" + ZemUtf8(v) + " is no number and reads as 0: the dialog stays open");
  }
  // WAIT and CLEANUP are on when their value begins with a digit 1 to 9.
  auto on = [&](const char16_t* key) {
    const SettingsEntry* e = s.Find(u"CONFIG", key);
    return e && !e->value.empty() && e->value[0] >= u'1' && e->value[0] <= u'9';
  };
  const SettingsEntry* run = s.Find(u"CONFIG", u"RUN");
  if (on(u"WAIT") && (!run || run->value.empty()))
    report->Warning("WAIT=1 without RUN: there is no program to wait for");
  if (on(u"CLEANUP") && !on(u"WAIT"))
    report->Warning(
        "CLEANUP=1 without WAIT=1 removes nothing: the files are removed when RUN has ended, "
        "and only WAIT waits for that");
  if (s.FindSection(u"LANG")) {
    for (const char16_t* k : kLangKeys) {
      const SettingsEntry* e = s.Find(u"LANG", k);
      if (!e || e->value.empty())
        report->Warning("[LANG] " + ZemUtf8(k) + " is " + (e ? "empty" : "missing") +
                        ": the dialog shows an empty " + "caption there");
    }
  }
}

}  // namespace

const char* ZemLangText(ZemLang lang) { return lang == ZemLang::kKorean ? kZemLangKorean : kZemLangEnglish; }

bool BuildSettingsComment(const ZemSettingsRequest& request, IZemBuildReport* report, std::string* comment,
                          std::string* error) {
  std::u16string text;
  if (request.text && !DecodeUtf8Text(*request.text, request.textName, &text, error)) return false;

  // The command line's keys: the last value of each key, in the order first given.
  std::vector<std::u16string> keys, lines;
  std::map<std::u16string, std::u16string> values;
  std::map<std::u16string, std::u16string> spelled;
  for (const auto& kv : request.config) {
    const std::u16string k = Upper(kv.first);
    if (!values.count(k)) keys.push_back(k);
    values[k] = kv.second;
    spelled[k] = kv.first;
  }
  for (const auto& k : keys) {
    std::u16string line;
    if (!ConfigLine(spelled[k], values[k], &line, error)) return false;
    lines.push_back(line);
  }
  text = ApplyConfig(text, lines, keys, report, request.textName);

  CSfxSettings parsed;
  parsed.Parse(text.c_str(), text.size());
  std::u16string shipped;
  Utf8ToWideStrict(ZemLangText(request.lang), &shipped);
  if (!parsed.FindSection(u"LANG")) {
    // The shipped file without its comment lines.
    bool unused = false;
    std::u16string section;
    for (const auto& l : SplitLines(shipped, &unused))
      if (Classify(l).kind != Line::kComment) section += l + u"\n";
    if (!text.empty() && text.back() != u'\n') text += u"\n";
    text += section;
    parsed.Clear();
    parsed.Parse(text.c_str(), text.size());
  } else {
    // A [LANG] of some captions only: the others from the shipped ones, in
    // a [LANG] section of their own at the end (the parser reopens it), so
    // no button is left blank.
    CSfxSettings captions;
    captions.Parse(shipped.c_str(), shipped.size());
    std::u16string added;
    size_t count = 0;
    auto add = [&](const char16_t* k) {
      const SettingsEntry* have = parsed.Find(u"LANG", k);
      const SettingsEntry* ship = captions.Find(u"LANG", k);
      if (have || !ship) return;
      added += std::u16string(k) + u"=" + QuoteValue(ship->value) + u"\n";
      ++count;
    };
    for (const char16_t* k : kLangKeys) add(k);
    // The optional captions come along when the section is completed
    // anyway; a section with every other caption keeps the built-in ones.
    if (count)
      for (const char16_t* k : kOptionalLangKeys) add(k);
    if (count) {
      if (!text.empty() && text.back() != u'\n') text += u"\n";
      text += u"[LANG]\n" + added;
      parsed.Clear();
      parsed.Parse(text.c_str(), text.size());
      report->Warning("[LANG] lacks " + std::to_string(count) + " of the " +
                      std::to_string(sizeof kLangKeys / sizeof kLangKeys[0] +
                                     sizeof kOptionalLangKeys / sizeof kOptionalLangKeys[0]) +
                      " captions: filled in from the " +
                      (request.lang == ZemLang::kKorean ? "Korean (--lang ko)" : "English (--lang en)") +
                      " ones");
    } else if (request.langGiven) {
      report->Warning("--lang is not used: the settings bring every caption in their own [LANG] section");
    }
  }
  CheckParsed(parsed, report);

  // Every command-line value must come back from the parser as given.
  for (const auto& k : keys) {
    const SettingsEntry* e = parsed.Find(u"CONFIG", k.c_str());
    std::u16string got = e ? e->value : std::u16string();
    std::u16string want = values[k];
    if (k == u"MESSAGE") {
      StripQuotes(got);
      std::u16string escaped;
      for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == u'\r' && i + 1 < want.size() && want[i + 1] == u'\n') continue;
        escaped += want[i] == u'\n'   ? std::u16string(u"\\n")
                   : want[i] == u'\r' ? std::u16string(u"\\r")
                                      : std::u16string(1, want[i]);
      }
      want = escaped;
    }
    if (got != want) {
      *error = "the value of " + ZemUtf8(spelled[k]) +
               " cannot be written so that the self-extractor reads it back";
      return false;
    }
  }

  std::string utf8;
  WideToUtf8Strict(text, &utf8);
  *comment = std::string(kBom) + utf8;
  if (comment->size() > kZemMaxComment) {
    *error = "the settings text is " + std::to_string(comment->size()) +
             " bytes long; the self-extractor finds " + "at most " + std::to_string(kZemMaxComment) +
             " (byte-order mark included)";
    return false;
  }
  if (comment->size() > kZemSignableComment)
    report->Warning("the settings text is " + std::to_string(comment->size()) +
                    " bytes long: a code signature appended to the self-extractor may put the archive out of "
                    "its reach (keep it under " +
                    std::to_string(kZemSignableComment) + " bytes to sign it)");
  return true;
}
