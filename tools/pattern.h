// pattern.h - shell-style patterns on entry names, as unzip takes them
#pragma once

#include <string>

// True when name matches pattern as a whole. '*' matches any run of
// characters, '/' included (so "*.txt" matches "docs/a.txt", as in unzip);
// '?' one character; "[abc]", "[a-z]" one of a set, "[!a-z]" or "[^a-z]" one
// character outside it; '\' makes the next character literal. Characters are
// compared exactly, case included. A '[' without its ']' is literal.
bool MatchShellPattern(const std::u16string& pattern, const std::u16string& name);
