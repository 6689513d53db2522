// input_tree.h - the entries of a build: what the inputs hold, their names and order, name checks
//
// Each input is a file or a folder. Entry names are relative to the input's
// parent: a folder keeps its own name ("docs" gives "docs/", "docs/a.txt"),
// while a last component "." or ".." (or a root) takes the folder's contents
// without its name ("docs/." gives "a.txt"). Names are UTF-8 with '/'
// separators; every folder is an entry of its own, its name ending in '/'.
// The entries are sorted by name, component by component, so the same inputs
// always give the same archive, whatever order the file system lists them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/build_text.h"
#include "platform/os.h"

// An input file open for reading, closed with the object. Its failures are
// worded "'path': cannot read: reason" from the last system error.
class CZemSourceFile {
 public:
  CZemSourceFile() = default;
  CZemSourceFile(const CZemSourceFile&) = delete;
  CZemSourceFile& operator=(const CZemSourceFile&) = delete;
  ~CZemSourceFile();

  bool Open(const std::u16string& path, std::string* error);
  // Up to n bytes into buffer; *got 0 at the end.
  bool Read(void* buffer, uint32_t n, uint32_t* got, std::string* error);
  bool Rewind(std::string* error);
  // The message for the last system error; always false.
  bool Failed(std::string* error) const;
  // The message for a file whose size or bytes differ from the first look; always false.
  bool Changed(std::string* error) const;

  zos::FileHandle Handle() const { return handle_; }
  const std::u16string& Path() const { return path_; }

 private:
  zos::FileHandle handle_ = zos::kInvalidFile;
  std::u16string path_;
};

struct ZemBuildItem {
  std::u16string source;  // the path the entry is read from
  std::string name;       // the entry name
  bool folder = false;
  bool link = false;       // a link to a file, met inside a folder, that is followed
  bool linkEntry = false;  // a link stored as a link entry (storeLinks): linkText is its data
  std::string linkText;    // the link's text as the system keeps it, never resolved
  zos::FileInfo info{};    // attributes, times and size as listed (a link entry: its text's size)
};

// Lists the inputs into items, sorted. Links met inside a folder are
// followed when they stand for a file of the inputs (the same file as one
// the walk lists itself), and passed over with a warning when they stand for
// a file elsewhere (a link must not carry a file from outside, such as
// ../elsewhere/secret.txt, into the archive), for nothing, or for a folder
// (so a link cannot make the walk go round in a circle either); an input
// given by name is always followed. Two inputs that give the
// same folder merge.
// With storeLinks every link (to a file or a folder, inside the inputs or
// not, or to nothing), met in a folder or named as an input, is an entry of
// its own holding the link's text, never what it points to; an input named
// with a separator at its end ("app/") is the folder it points to.
// Warnings: a name the self-extractor would change (device names, characters
// or blanks Windows refuses, trailing dots), with the name the user will
// get; names that end up as one file on Windows (letter case included).
// False with *error (UTF-8) for an input that cannot be read, a name that
// cannot be stored (a '\', a control character, text that is not valid
// Unicode) and a file name given twice.
bool CollectInputs(const std::vector<std::u16string>& inputs, std::vector<ZemBuildItem>* items,
                   IZemBuildReport* report, std::string* error, bool storeLinks = false);

// The order of entry names: component by component, bytes compared, so a
// folder comes right before what it holds ("a/", "a/b", "a.txt").
bool EntryNameLess(const std::string& a, const std::string& b);

// The path, relative to the destination folder and with '/' separators,
// that the self-extractor creates for an entry name: the reader's name
// clean-up, then its output path rules (device names, '*', '?', ':' and the
// like, blanks at the end of a component), then Windows dropping trailing
// dots from a component.
std::string PredictOutputName(const std::string& entryName);
