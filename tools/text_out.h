// text_out.h - printing UTF-16 text from the console tool as UTF-8
#pragma once

#include <cstdio>
#include <string>

std::string ToUtf8(const char16_t* text);
inline std::string ToUtf8(const std::u16string& text) { return ToUtf8(text.c_str()); }
// printf to stdout or stderr; the arguments are already UTF-8.
void Out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
