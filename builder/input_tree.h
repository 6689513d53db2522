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

struct ZemBuildItem {
  std::u16string source;  // the path the entry is read from
  std::string name;       // the entry name
  bool folder = false;
  zos::FileInfo info{};  // attributes, times and size as listed
};

// Lists the inputs into items, sorted. Links met inside a folder are
// followed when they stand for a file and passed over (with a warning) when
// they stand for a folder, so a link cannot make the walk go round in a
// circle; an input given by name is always followed. Two inputs that give the
// same folder merge.
// Warnings: a name the self-extractor would change (device names, characters
// or blanks Windows refuses, trailing dots), with the name the user will
// get; names that end up as one file on Windows (letter case included).
// False with *error (UTF-8) for an input that cannot be read, a name that
// cannot be stored (a '\', a control character, text that is not valid
// Unicode) and a file name given twice.
bool CollectInputs(const std::vector<std::u16string>& inputs, std::vector<ZemBuildItem>* items,
                   IZemBuildReport* report, std::string* error);

// The order of entry names: component by component, bytes compared, so a
// folder comes right before what it holds ("a/", "a/b", "a.txt").
bool EntryNameLess(const std::string& a, const std::string& b);

// The path, relative to the destination folder and with '/' separators,
// that the self-extractor creates for an entry name: the reader's name
// clean-up, then its output path rules (device names, '*', '?', ':' and the
// like, blanks at the end of a component), then Windows dropping trailing
// dots from a component.
std::string PredictOutputName(const std::string& entryName);
