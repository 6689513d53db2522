// split_set.h - naming the missing piece of a split archive
#pragma once

#include <string>

// When path is a piece of a split set whose pieces are not all there, the
// first missing one, by its name beside path:
//   Info-ZIP: X.z01 ... X.zNN, X.zip (NN from X.zip's end record, which
//             gives the number of the last piece; X.zip itself when it is
//             missing);
//   7zz:      X.001, X.002 ... (a gap in the numbers, or, when the pieces
//             run without a gap and still hold no whole archive, the next
//             number).
// Asked after the set failed to open; false when nothing is missing or
// path is no such piece. Self-extractor sets name their missing volume
// when they are opened.
bool FindMissingPiece(const std::u16string& path, std::u16string* missing);
