// posix_path.h - turning the system's UTF-16 paths into Linux paths
#pragma once

#include <string>

namespace zos {
namespace posix_path {

// UTF-16 to UTF-8 without any path rewriting; false for null or invalid text.
bool ToUtf8(const char16_t* text, std::string* out);

// A Windows-style path as Linux sees it: "\\?\UNC\server\x" becomes
// "//server/x", "\\?\x" becomes "x", every '\' becomes '/'.
bool ToNative(const char16_t* path, std::string* out);

// The same rewriting for a narrow path (taken as UTF-8).
std::string NarrowToNative(const char* path);

}  // namespace posix_path
}  // namespace zos
