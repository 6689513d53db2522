// out_path.h - output path rules: safe names, folder creation, file creation
//
// Entry names reach these rules already cleaned by the ZIP reader (leading
// "./" and separators removed, '/' turned into '\', ".." followed by a
// separator turned into "__"). What is left to do here is what the file
// system needs: reserved device names, characters Windows refuses, blanks at
// the end of a component, a final ".." component, and the creation of
// folders and files with the read-only and long-path fallbacks.
//
// The functions keep no state. Every path they make is handed over in a
// ZemWideString, which owns no memory (OrNull() null) when the path could
// not be made. They run on the extracting thread.
#pragma once

#include <cstdint>

#include "io/convert.h"
#include "platform/os.h"

// Folder paths of this length or more are turned into the "\\?\" form before
// folders are created, when the long-path flag is set: 248 is the longest
// folder path CreateDirectoryW accepts in the plain form (MAX_PATH less room
// for an 8.3 file name).
constexpr size_t kZemLongFolderPath = 248;

// Rewrites, in place, every component of the whole path (destination folder
// included) that Windows would take for a device: "con", "prn", "aux", "nul"
// alone or followed by '.', and "com" or "lpt" with one digit alone or
// followed by '.'; the third character becomes '_' (con -> co_, lpt1.log ->
// lp_1.log). Blanks between the device name and the '.' or the end (as in
// "con .txt") do not save a name from being a device on Windows, so they count
// as the end too. Components of 0 to 2 characters are left alone. Null: no
// effect.
void FixDeviceNames(char16_t* path);

// The copy of the path that files and folders are actually created under:
//  1. tab, '"', '*', '<', '>', '?', '|' and every ':' from index 3 on become '_'
//     (a drive letter's ':' stays);
//  2. spaces, tabs, CR and LF at the end of the path or at the end of a
//     component (before a '\') become '_'; the first character never changes;
//  3. a last component made only of dots and blanks ("..", ".", "...",
//     ".. .") becomes underscores: Windows would resolve it to the folder
//     above or to the folder itself, so an entry name could reach outside the
//     destination or onto the destination folder. Such components elsewhere
//     are left alone (the destination may be given as "..\out"; the entry
//     names' own ".." before a separator are already "__").
// None for null or when no memory is left; an empty path gives an empty text
// that the result owns.
ZemWideString SanitizePath(const char16_t* path);

// The path an entry is created at, made once per entry and handed to all
// that look at or create it (the link check, the overwrite question, the
// output stream, the folders made ahead, the times stamped at the end):
// base (the destination folder; null or empty for none) and name joined
// with a '\' between them unless base ends in '\' or '/', device names fixed
// in the whole path (FixDeviceNames), then SanitizePath. For a folder the
// separators at the end go (one character stays): the folder is made,
// stamped and checked under its own name, since "a\" would name what a
// link "a" points to, even where links are not followed. None when no
// memory is left.
ZemWideString ZemCreatedPath(const char16_t* base, const char16_t* name, bool folder);
// The destination as entries are created below it, '\' at its end
// (ZemCreatedPath(folder, u"", false)): the base of the no-links guard and
// of the link check. None for a null or empty folder, or no memory.
ZemWideString ZemCreatedBase(const char16_t* folder);

// The folders MakeDirs calls created, so that a file that is not kept can
// take them away again. One call's new folders are always the last ones of
// its path, so each call is noted as its path and their number: memory in
// proportion to the path, however deep.
class ZemCreatedFolders {
 public:
  ZemCreatedFolders() = default;
  ~ZemCreatedFolders() { Forget(); }
  ZemCreatedFolders(const ZemCreatedFolders&) = delete;
  ZemCreatedFolders& operator=(const ZemCreatedFolders&) = delete;
  // Notes that the last count folders of path were just created (no memory:
  // they are not noted).
  void Add(const char16_t* path, size_t count);
  // Removes the noted folders that are empty, the newest call's first and
  // the deepest of each path first; then forgets them.
  void RemoveEmpty();
  void Forget();

 private:
  struct Node {
    ZemWideString path;
    size_t count;
    Node* next;
  };
  Node* newest_ = nullptr;
};

// Creates every folder of the path except its last component (everything up
// to the last '\' or '/'; a path without either is created whole), working on
// SanitizePath(path). With longPaths set, a folder path of kZemLongFolderPath
// characters or more is used in the "\\?\" form, and a folder that fails with
// ERROR_PATH_NOT_FOUND or ERROR_FILENAME_EXCED_RANGE is retried in that form.
// The "\\?\", "\\?\UNC\server" and "\\server" prefixes are passed over, never
// created. The path is walked once (zos::CreateFolders), so n folders cost
// n steps however deep they go; a path longer than the system takes fails
// with ERROR_FILENAME_EXCED_RANGE, and an interruption flagged meanwhile
// stops the walk with ERROR_CANCELLED. True when the folder exists afterwards. On failure *code is the
// system error of the step that failed, or ZEM_ERR_CREATE_FOLDER; for a null or
// empty path (or no memory) false with *code = 0. Folders created before a
// failure stay; each folder created is noted in *created when given.
bool MakeDirs(uint32_t* code, const char16_t* path, uint32_t longPaths, ZemCreatedFolders* created = nullptr);
// MakeDirs for a path that is sanitised already (a created path, or what
// SanitizePath gave): the same folders, without cleaning the text again.
bool MakeParentFolders(uint32_t* code, const char16_t* created, uint32_t longPaths,
                       ZemCreatedFolders* made = nullptr);

// Creates the folder itself with its missing parents (a folder entry). When
// attributes hold read-only, hidden or system (0x01, 0x02, 0x04),
// SetFileAttributesW is called with them on the folder that was created, i.e.
// on SanitizePath(path); its failure is ignored. Results and *code as
// MakeDirs; a null or empty path gives false with *code untouched.
bool CreateFolderEntry(const char16_t* path, uint32_t attributes, uint32_t longPaths, uint32_t* code);

// Creates or truncates one output file for writing (share read and delete).
// When that is refused with ERROR_ACCESS_DENIED or ERROR_INVALID_NAME and the
// path is no folder, the existing file (typically read-only) has its
// attributes reset, is deleted and created once more. With longPaths set, a
// path that fails with ERROR_PATH_NOT_FOUND is retried in the "\\?\" form.
// Gives the open handle, or zos::kInvalidFile with *code = the system error
// (ERROR_PATH_NOT_FOUND after a failed long-form retry) or
// ZEM_ERR_CREATE_FILE. The path is used as given (callers sanitise it).
zos::FileHandle CreateForWrite(const char16_t* path, uint32_t* code, uint32_t longPaths);

// Creates a new output file for writing (share read and delete), never
// opening one that exists: an existing name fails with ERROR_FILE_EXISTS or
// ERROR_ALREADY_EXISTS. With longPaths set, ERROR_PATH_NOT_FOUND is retried in
// the "\\?\" form. Gives the handle, or zos::kInvalidFile with *code = the
// system error or ZEM_ERR_CREATE_FILE.
// permissionBits: those of a file made on a Unix host (zos::CreateNewFile),
// or kZemNoPermissionBits for the system's default.
constexpr uint32_t kZemNoPermissionBits = 0xFFFFFFFFu;
zos::FileHandle CreateNewForWrite(const char16_t* path, uint32_t* code, uint32_t longPaths,
                                  uint32_t permissionBits = kZemNoPermissionBits);

// Files written under a name of their own and renamed into place when
// whole: the extractor's file that replaces an existing one, the builder's
// output and volumes. ZemCreateUniqueFile creates a new file (as
// CreateNewForWrite does) named prefix (prefixLength characters), then
// 2 x randomBytes random hex digits (randomBytes at most
// kZemMaxUniqueBytes), then suffix;
// a name that is taken already is drawn again, eight times at most. *name
// receives the name tried last, also on failure (unless no memory was
// left). Gives the handle, or zos::kInvalidFile with *code = the system
// error of the last try, ERROR_NOT_ENOUGH_MEMORY, or ZEM_ERR_CREATE_FILE
// when the system gave no random numbers.
constexpr size_t kZemMaxUniqueBytes = 16;
zos::FileHandle ZemCreateUniqueFile(const char16_t* prefix, size_t prefixLength, size_t randomBytes,
                                    const char16_t* suffix, ZemWideString* name, uint32_t* code,
                                    uint32_t longPaths, uint32_t permissionBits = kZemNoPermissionBits);
// A name of that form, nothing created; none without memory or random
// numbers.
ZemWideString ZemUniqueName(const char16_t* prefix, size_t prefixLength, size_t randomBytes,
                            const char16_t* suffix);
// Renames the finished file temp to path, over a file of that name. With
// evenReadOnly, a read-only file at path (which refuses the rename on
// Windows, as CREATE_ALWAYS refuses it) has its attributes reset and is
// replaced; they are set back when the second rename fails too. False
// with the system's last error set.
bool ZemRenameIntoPlace(const char16_t* temp, const char16_t* path, bool evenReadOnly);

// ZemCreateUniqueFile in the folder of path: "~tvx", 8 hex digits, ".tmp".
// The file that replaces an existing one is written there and renamed over
// it at the end (ZemRenameIntoPlace).
zos::FileHandle CreateTempBeside(const char16_t* path, ZemWideString* temp, uint32_t* code,
                                 uint32_t longPaths, uint32_t permissionBits = kZemNoPermissionBits);
