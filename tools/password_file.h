// password_file.h - reading small files for tvsfx: settings and passwords
#pragma once

#include <cstddef>
#include <string>

// Reads a whole file (at most `limit` bytes); false with *error.
bool ReadWholeFile(const char16_t* path, size_t limit, std::string* bytes, std::string* error);

// The password in the first line of a file (a UTF-8 byte-order mark and the
// line end dropped). The file's other bytes are wiped from memory before
// the function returns; the caller wipes *pw when done.
bool PasswordFromFile(const char16_t* path, std::string* pw, std::string* error);

// Wipes a string's bytes and empties it.
void WipeString(std::string* s);
