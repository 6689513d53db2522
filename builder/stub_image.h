// stub_image.h - the self-extractor stub a build begins with
//
// The payload must follow the stub's image directly: the self-extractor
// looks for it where its section data ends. Bytes a stub file carries behind
// that point (a code signature, debug data, the payload of an earlier build)
// are left out; a certificate table entry that pointed at them is cleared,
// so that the result is a well-formed image that can be signed afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/input_tree.h"

// Reads the stub at path into *image: its bytes up to the end of its section
// data. Warnings for bytes left out and for a signature that was cleared.
// False with *error when the file cannot be read or is no PE image with
// section data.
bool LoadStubImage(const std::u16string& path, std::vector<uint8_t>* image, IZemBuildReport* report,
                   std::string* error);

// Where tvsfx looks for the stub when none is given: torvanix-sfx.exe in the
// folder of the running program, then in ../share/torvanix-sfx/ beside that
// folder (an installed layout). The candidates, in that order.
std::vector<std::u16string> DefaultStubCandidates();
