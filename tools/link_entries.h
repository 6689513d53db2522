// link_entries.h - symbolic-link entries after extract has written them
//
// The extractor writes a Unix symbolic-link entry as a plain file holding
// the link's target. Once every entry is written, each such file gets a
// note on stderr, or, with --symlinks, becomes the link itself when its
// target stays inside the destination. Links are made last, so no entry of
// the run is ever written through one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/unzip.h"

// True when target, a link's text, read from the folder of the entry
// linkName ('/' separators, relative to the destination), stays inside the
// destination: not absolute, no '\' or ':', never above the destination
// with "..", and passing through no other link on its way (a name of
// links, compared without ASCII case, nor a link on the disk below base);
// its last component may be a link of links (checked on its own).
bool LinkStaysInside(const std::u16string& linkName, const std::u16string& target,
                     const std::vector<std::u16string>& links, const char16_t* base);

// For each picked Unix link entry whose plain file was written under
// folder: one note "tvsfx: NAME: stored as a file: a link to TARGET"; with
// makeLinks, the link itself in place of the file when LinkStaysInside,
// else the note saying why not.
void FinishLinkEntries(CZemUnZip* zip, const std::vector<uint32_t>& picked, const char16_t* folder,
                       bool makeLinks);
