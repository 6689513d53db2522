// folder_links.h - links to folders made as another process could plant them
//
// Natively a symbolic link. The Windows build runs under wine, which makes no
// links itself but lives on the Unix file system: there the link is a Unix
// link made by ln, which wine starts as it starts a program of its own.
#pragma once

#include <vector>

#include "tests/support/test_util.h"

namespace tvx_test {

// Makes link, a link to the folder target; false when it could not.
bool MakeFolderLink(const fs::path& target, const fs::path& link);

// Takes away, when it goes, the links MakeFolderLink made on the Unix side
// since it was made: declared after a TempDir, so that they are gone before
// the folder, whose removal from the Windows side would go through them.
class FolderLinkSweep {
 public:
  FolderLinkSweep();
  ~FolderLinkSweep();
  FolderLinkSweep(const FolderLinkSweep&) = delete;
  FolderLinkSweep& operator=(const FolderLinkSweep&) = delete;

 private:
  size_t first_;
};

}  // namespace tvx_test
