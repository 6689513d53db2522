// zip_format_test.cpp - the compression methods' names
#include "engine/zip_format.h"

#include <gtest/gtest.h>

namespace {

// Maps ZIP method numbers to display names: the eight listed numbers give fixed strings, while 7
// and 77 give a null pointer, so callers must test the result first.
TEST(ZipFormat, MethodNames) {
  EXPECT_STREQ(ZemMethodName(0), "Store");
  EXPECT_STREQ(ZemMethodName(8), "Deflate");
  EXPECT_STREQ(ZemMethodName(9), "Deflate64");
  EXPECT_STREQ(ZemMethodName(12), "bzip2");
  EXPECT_STREQ(ZemMethodName(14), "LZMA");
  EXPECT_STREQ(ZemMethodName(93), "zstd");
  EXPECT_STREQ(ZemMethodName(95), "XZ");
  EXPECT_STREQ(ZemMethodName(98), "PPMd");
  EXPECT_EQ(ZemMethodName(7), nullptr);
  EXPECT_EQ(ZemMethodName(77), nullptr);
}

}  // namespace
