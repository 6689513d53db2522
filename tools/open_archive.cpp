// open_archive.cpp - archive opening and entry formatting shared by list and extract
#include "tools/open_archive.h"

#include <cstdio>
#include <ctime>

#include "engine/archive_open.h"
#include "engine/payload.h"
#include "engine/sfx_open.h"
#include "engine/zip_format.h"
#include "io/in_file_stream.h"
#include "platform/result_codes.h"
#include "tools/text_out.h"

namespace {

// Opens the file named on the command line as an archive stream and formats entry fields for
// display. FirstFileOfSet maps a later piece to the file its set starts from, and OpenToolStream
// tries that file as a self-extractor before it goes through the general archive opening.
// OpenArchiveForTool then hands the stream and its base offset to the unzipper. Failures come back
// through code and systemError, while refused certificate tables and bad volumes are also named on
// stderr.
bool IsDigits(const std::u16string& s, size_t from) {
  if (from >= s.size()) return false;
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

}  // namespace

std::u16string FirstFileOfSet(const std::u16string& path) {
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u"/\\");
  // A dot in front of the last separator belongs to a folder: "set.e01/data" has its dot at 3 and
  // its slash at 7, so the path is returned as it is.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return path;
  const std::u16string ext = path.substr(dot + 1);
  // One leading character and at least two digits are required: "e01" and "z100" go on, "z1" is
  // too short and "exe" has no digits.
  if (ext.size() < 3 || !IsDigits(ext, 1)) return path;
  const char16_t letter = ZemUpperAscii(ext[0]);
  // X.e01, X.e02 ... continue the self-extractor X.exe; X.z01, X.z02 ... end
  // in X.zip, which the split-set rules join with the earlier ones.
  const char16_t* first = letter == u'E' ? u"exe" : letter == u'Z' ? u"zip" : nullptr;
  if (!first) return path;
  const std::u16string candidate = path.substr(0, dot + 1) + first;
  // A first file that does not exist leaves the given path in place, so a later open error names
  // what the user typed.
  return IsExistingFile(candidate.c_str()) ? candidate : path;
}

void ReportVolumeProblem(const ZemPayloadProblem& problem) {
  // A problem without a path has no volume to name. Nothing is printed then, and the caller still
  // gets the code.
  if (problem.path.empty()) return;
  char why[48];
  const char* text = problem.code == ZEM_ERR_MISSING_VOLUME ? "the volume is missing"
                     : problem.code == ZEM_ERR_STRUCTURE    ? "the volume does not belong to the signed set"
                     : problem.code == ZEM_ERR_TRUNCATED    ? "the volume has not the recorded size"
                     : problem.code == ZEM_ERR_CHECK ? "the volume is not the one recorded in the signed file"
                                                     : "the volume cannot be read";
  Err("tvsfx: %s: %s (%s)\n", ToUtf8(problem.path).c_str(), text,
      ZemDescribeCode(problem.code, why, sizeof(why)));
}

IZemInStream* OpenToolStream(const ZemStreamOptions* options, const char16_t* path, IZemEvent* sink,
                             int64_t* base, uint32_t* code, uint32_t* systemError, ZemCheckedSet* checked) {
  // All results are cleared before anything can fail, so a record reused from an earlier call
  // cannot carry old volumes into this one.
  if (checked) *checked = ZemCheckedSet();
  *base = 0;
  *code = 0;
  *systemError = 0;
  const std::u16string start = FirstFileOfSet(path);
  const std::string name = ToUtf8(start);
  auto* file = new CZemInFileStream(options);
  // Keeps the file stream alive through the early returns below.
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(start.c_str())) {
    *code = ZEM_ERR_OPEN_FILE;
    *systemError = file->GetErrorCode();
    return nullptr;
  }
  // A self-extractor of ours: the archive begins behind the image and its
  // marker, within the signed bytes, joined with its volumes only when
  // incomplete. Any other signed image: its bytes in front of the
  // certificate table.
  ZemSfxOpening opening;
  IZemInStream* s = OpenSelfExtractor(options, file, sink, &opening);
  // Once the file is handled as a self-extractor, this block decides the outcome and the general
  // opening further down is not tried.
  if (opening.handled) {
    const ZemPayloadProblem& problem = opening.problem;
    // Tested before the null stream because a refused layout has its own message and code and does
    // not depend on opening.problem.
    if (opening.layout.refused) {
      Err("tvsfx: %s: the certificate table or the volume record does not add up; refused\n", name.c_str());
      *code = ZEM_ERR_STRUCTURE;
      return nullptr;
    }
    if (!s) {
      ReportVolumeProblem(problem);
      *code = problem.code;
      return nullptr;
    }
    *base = opening.base;
    // The head and the offsets are filled in even when the file identity cannot be read. An empty
    // volume list is what tells the user of the record that the set was not kept.
    if (checked && !opening.checked.empty()) {
      checked->head.path = start;
      checked->head.size = file->GetSize();
      checked->dataEnd = opening.layout.dataEnd;
      checked->base = opening.base;
      // Without the identity another reader cannot be sure of the file: it
      // then opens and checks the set again.
      if (file->GetFileId(&checked->head.id)) checked->volumes = std::move(opening.checked);
    }
    return s;
  }
  const ZemPayloadLayout& layout = opening.layout;
  // The first stream is let go before the same path is opened again. layout stays valid because it
  // refers to opening, not to the stream.
  hold.Reset();
  uint32_t error = 0;
  s = OpenArchiveStream(options, start.c_str(), nullptr, 0, sink, &error);
  if (!s) {
    *code = ZEM_ERR_OPEN_FILE;
    *systemError = error;
    return nullptr;
  }
  // Another tool's self-extractor: the archive lies behind the image, whose
  // code may hold the bytes of an end record.
  if (layout.imageEnd > 0 && layout.imageEnd <= layout.fileSize) *base = layout.imageEnd;
  s->AddRef();
  return s;
}

bool OpenArchiveForTool(CZemUnZip* zip, const ZemStreamOptions* options, const char16_t* path,
                        IZemEvent* sink, uint32_t* code, uint32_t* systemError, ZemCheckedSet* checked) {
  int64_t base = 0;
  ZemRef<IZemInStream> s;
  // Attach takes over the reference OpenToolStream returns, so s releases it on each way out of
  // this function.
  s.Attach(OpenToolStream(options, path, sink, &base, code, systemError, checked));
  if (!s) return false;
  // systemError is still 0 if this fails, since the stream itself opened. That is how
  // ReportOpenFailure tells a bad archive from a file it could not open.
  if (!zip->Open(s.get(), base)) {
    *code = zip->GetLastError();
    return false;
  }
  return true;
}

// Fixed positions keep listings aligned: a hidden folder gives "D.H..", five characters and the
// terminator.
void AttributeLetters(uint32_t a, char out[6]) {
  out[0] = (a & ZEM_ATTR_FOLDER) ? 'D' : '.';
  out[1] = (a & ZEM_ATTR_READONLY) ? 'R' : '.';
  out[2] = (a & ZEM_ATTR_HIDDEN) ? 'H' : '.';
  out[3] = (a & ZEM_ATTR_SYSTEM) ? 'S' : '.';
  out[4] = (a & ZEM_ATTR_ARCHIVE) ? 'A' : '.';
  out[5] = 0;
}

void FormatTime(int64_t t, char out[32]) {
  // 0 and -1 both count as no recorded time. The 19 dashes are as wide as a formatted time, so
  // columns still line up.
  if (t == 0 || t == -1) {
    std::snprintf(out, 32, "-------------------");
    return;
  }
  time_t tt = static_cast<time_t>(t);
  struct tm* tm = std::localtime(&tt);
  // localtime gives null for a time it cannot represent, such as one whose year does not fit, and
  // strftime must not see that.
  if (!tm) {
    std::snprintf(out, 32, "-------------------");
    return;
  }
  std::strftime(out, 32, "%Y-%m-%d %H:%M:%S", tm);
}

std::string DisplayName(const char16_t* name) {
  std::string s = ToUtf8(name);
  // Replacing single bytes after the conversion cannot damage a character, because UTF-8 uses no
  // ASCII byte inside a multi-byte sequence.
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

const char* MethodName(uint32_t method) {
  const char* name = ZemMethodName(method);
  return name ? name : "other";
}

const char* EncryptionName(int32_t type) {
  switch (type) {
    case ZEM_CRYPT_NONE:
      return "-";
    case ZEM_CRYPT_ZIP:
      return "ZipCrypto";
    case ZEM_CRYPT_AES128:
      return "AES-128";
    case ZEM_CRYPT_AES192:
      return "AES-192";
    case ZEM_CRYPT_AES256:
      return "AES-256";
    // Any type not listed above, including an unknown one, is shown as "strong".
    default:
      return "strong";
  }
}
