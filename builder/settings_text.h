// settings_text.h - the settings text a build stores as the archive comment: assembled and checked
//
// The publisher's settings file (UTF-8, [CONFIG] and [LANG]), single [CONFIG]
// keys given on the command line on top of it, and a shipped [LANG] section
// when the settings have none (the dialog has no captions of its own). The
// result is checked with the self-extractor's own parser and stored with a
// UTF-8 byte-order mark, which makes the self-extractor decode it as UTF-8
// whatever the user's code page.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "builder/input_tree.h"

// The shipped [LANG] sections (lang/en.ini, lang/ko.ini), compiled in.
enum class ZemLang { kEnglish, kKorean };
const char* ZemLangText(ZemLang lang);

// The longest comment the self-extractor finds: it looks for the end record
// in the last 65,535 bytes of its file, and the record is 22 bytes long.
constexpr size_t kZemMaxComment = 65535 - 22;
// A signing tool appends its signature behind the comment, which moves the
// end record away from the end of the file; above this size a signature of
// ordinary size may put the record out of reach.
constexpr size_t kZemSignableComment = 48 * 1024;

struct ZemSettingsRequest {
  const std::string* text = nullptr;  // the settings file's bytes; null: none
  std::string textName;               // the file's name, for messages
  // [CONFIG] keys (TITLE, TARGET, RUN, MESSAGE, AUTOCLOSE) and the values
  // the self-extractor is to read, in the order given; a key given again
  // replaces its earlier value.
  std::vector<std::pair<std::u16string, std::u16string>> config;
  ZemLang lang = ZemLang::kEnglish;
  bool langGiven = false;  // --lang was on the command line
};

// Builds the comment bytes: byte-order mark and UTF-8 text.
// - A [CONFIG] key given in request.config replaces every line of that key
//   in the settings' [CONFIG] sections; its line stands right behind the
//   first [CONFIG] header (a [CONFIG] section is opened at the top when
//   there is none). Values are written so that the parser gives them back
//   exactly (quoted when blanks or quotes at their ends would be lost); in
//   MESSAGE, line breaks become the \n the dialog turns back into them.
// - Without a [LANG] section the shipped one of request.lang is added.
// Warnings: unknown sections and keys by name, a [LANG] key the dialog shows
// that is missing or empty, a key given twice, lines outside any section,
// an AUTOCLOSE value that is not a number, --lang with settings that bring
// their own [LANG], a comment too long for a signature to follow it.
// False with *error: a settings text that is not UTF-8 (or holds a NUL), a
// control character (other than the tab and the line ends) in the text,
// with its line, or in a value given, with its key; a value that no
// settings line can carry (a line break outside MESSAGE), a comment longer
// than kZemMaxComment bytes.
bool BuildSettingsComment(const ZemSettingsRequest& request, IZemBuildReport* report, std::string* comment,
                          std::string* error);
