// result_codes_test.cpp - every engine code has its name and meaning
#include "platform/result_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

TEST(ResultCodes, NamesAndMeanings) {
  const uint32_t codes[] = {
      ZEM_ERR_OPEN_FILE,
      ZEM_ERR_READ_SIGNATURE,
      ZEM_ERR_OPEN,
      ZEM_ERR_LOCAL_NAME,
      ZEM_ERR_LOCAL_EXTRA_MEMORY,
      ZEM_ERR_LOCAL_EXTRA_READ,
      ZEM_ERR_CENTRAL_RECORD,
      ZEM_ERR_CENTRAL_NAME_MEMORY,
      ZEM_ERR_COMMENT_MEMORY,
      ZEM_ERR_END_RECORD,
      ZEM_ERR_NO_MEMORY,
      ZEM_ERR_READ_DATA,
      ZEM_ERR_CANCELLED,
      ZEM_ERR_CHECK,
      ZEM_ERR_METHOD,
      ZEM_ERR_NO_PASSWORD,
      ZEM_ERR_WRONG_PASSWORD,
      ZEM_ERR_WRITE,
      ZEM_ERR_CREATE_FILE,
      ZEM_ERR_CREATE_FOLDER,
      ZEM_ERR_INDEX,
      ZEM_ERR_LZMA_HEADER,
      ZEM_ERR_LZMA_INIT,
      ZEM_ERR_OUTPUT_SIZE,
      ZEM_ERR_SIZE,
      ZEM_ERR_ENCRYPTION,
      ZEM_ERR_ENCRYPTED_DIRECTORY,
      ZEM_ERR_DISK_FULL,
      ZEM_ERR_TRUNCATED,
      ZEM_ERR_SKIPPED,
      ZEM_ERR_MISSING_VOLUME,
      ZEM_ERR_BUFFER_MEMORY,
      ZEM_ERR_NAME,
      ZEM_ERR_NEGATIVE_SIZE,
      ZEM_ERR_LINK,
      ZEM_ERR_STRUCTURE,
      ZEM_ERR_NOT_ZIP,
      ZEM_ERR_LINK_IN_PATH,
      ZEM_ERR_OVERLAP,
      ZEM_ERR_PATH_TOO_LONG,
  };
  std::set<std::string> names;
  for (uint32_t c : codes) {
    SCOPED_TRACE(c);
    ASSERT_NE(ZemErrorName(c), nullptr);
    EXPECT_EQ(std::string(ZemErrorName(c)).rfind("ZEM_ERR_", 0), 0u);
    ASSERT_NE(ZemErrorMeaning(c), nullptr);
    EXPECT_GT(std::string(ZemErrorMeaning(c)).size(), 10u);
    ASSERT_NE(ZemErrorText(c), nullptr);
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(ZemErrorText(c)[0])));
    EXPECT_NE(std::string(ZemErrorText(c)).back(), '.');
    EXPECT_TRUE(names.insert(ZemErrorName(c)).second);
    EXPECT_TRUE((c & 0xFFFFFE00u) == 0xA0000000u);
  }
  EXPECT_STREQ(ZemErrorName(ZEM_ERR_CHECK), "ZEM_ERR_CHECK");
  EXPECT_EQ(ZEM_ERR_WRONG_PASSWORD, 0xA0000021u);
  EXPECT_EQ(ZemErrorName(5), nullptr);
  EXPECT_EQ(ZemErrorName(0xA0000004u), nullptr);
}

TEST(ResultCodes, ASystemErrorHasNoText) { EXPECT_EQ(ZemErrorText(5), nullptr); }

TEST(ResultCodes, Describe) {
  char buf[48];
  EXPECT_STREQ(ZemDescribeCode(0, buf, sizeof(buf)), "ZEM_OK");
  EXPECT_STREQ(ZemDescribeCode(ZEM_ERR_NOT_ZIP, buf, sizeof(buf)), "ZEM_ERR_NOT_ZIP");
  EXPECT_STREQ(ZemDescribeCode(112, buf, sizeof(buf)), "system error 112");
}

}  // namespace
