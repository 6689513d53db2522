// result_codes.h - the result codes every layer reports in
//
// A result code is an unsigned 32-bit value: 0 for success, an engine code
// 0xA00000nn or 0xA00001nn, or a Windows system error number passed through
// unchanged (a failed file or folder creation).
#pragma once

#include <cstdint>

enum : uint32_t {
  ZEM_OK = 0,
  ZEM_ERR_OPEN_FILE = 0xA0000001u,
  ZEM_ERR_READ_SIGNATURE = 0xA0000002u,
  ZEM_ERR_OPEN = 0xA0000003u,
  ZEM_ERR_LOCAL_NAME = 0xA0000005u,
  ZEM_ERR_LOCAL_EXTRA_MEMORY = 0xA0000006u,
  ZEM_ERR_LOCAL_EXTRA_READ = 0xA0000007u,
  ZEM_ERR_CENTRAL_RECORD = 0xA0000008u,
  ZEM_ERR_CENTRAL_NAME_MEMORY = 0xA0000009u,
  ZEM_ERR_COMMENT_MEMORY = 0xA0000011u,
  ZEM_ERR_END_RECORD = 0xA0000012u,
  ZEM_ERR_NO_MEMORY = 0xA0000013u,
  ZEM_ERR_READ_DATA = 0xA0000015u,
  ZEM_ERR_CANCELLED = 0xA0000017u,
  ZEM_ERR_CHECK = 0xA0000018u,
  ZEM_ERR_METHOD = 0xA0000019u,
  ZEM_ERR_NO_PASSWORD = 0xA0000020u,
  ZEM_ERR_WRONG_PASSWORD = 0xA0000021u,
  ZEM_ERR_WRITE = 0xA0000030u,
  ZEM_ERR_CREATE_FILE = 0xA0000031u,
  ZEM_ERR_CREATE_FOLDER = 0xA0000034u,
  ZEM_ERR_INDEX = 0xA0000037u,
  ZEM_ERR_LZMA_HEADER = 0xA0000038u,
  ZEM_ERR_LZMA_INIT = 0xA0000039u,
  ZEM_ERR_OUTPUT_SIZE = 0xA0000042u,
  ZEM_ERR_SIZE = 0xA0000043u,
  ZEM_ERR_ENCRYPTION = 0xA0000046u,
  ZEM_ERR_ENCRYPTED_DIRECTORY = 0xA0000048u,
  ZEM_ERR_DISK_FULL = 0xA0000054u,
  ZEM_ERR_TRUNCATED = 0xA0000055u,
  ZEM_ERR_SKIPPED = 0xA0000059u,
  ZEM_ERR_MISSING_VOLUME = 0xA0000061u,
  ZEM_ERR_BUFFER_MEMORY = 0xA0000063u,
  ZEM_ERR_NAME = 0xA0000069u,
  ZEM_ERR_NEGATIVE_SIZE = 0xA0000074u,
  ZEM_ERR_LINK = 0xA0000078u,
  ZEM_ERR_STRUCTURE = 0xA0000100u,
  ZEM_ERR_NOT_ZIP = 0xA0000101u,
  ZEM_ERR_LINK_IN_PATH = 0xA0000102u,
  ZEM_ERR_OVERLAP = 0xA0000103u,
  ZEM_ERR_PATH_TOO_LONG = 0xA0000104u,
};

// Whether the code says that memory ran out (a record's name, the comment,
// the decoding buffers, anything else): such a failure while an archive is
// opened fails the opening, since an entry left out would go unnoticed.
bool ZemIsMemoryCode(uint32_t code);
// The code's name ("ZEM_ERR_CHECK"), or null when it is no engine code.
const char* ZemErrorName(uint32_t code);
// One sentence saying what the code means, or null when it is no engine code.
const char* ZemErrorMeaning(uint32_t code);
// A short phrase for people, lower case and without a full stop ("not a zip
// archive"), or null when it is no engine code.
const char* ZemErrorText(uint32_t code);
// The name of an engine code, "system error N" for any other non-zero code,
// "ZEM_OK" for 0. Writes into buf (at least 32 bytes) and returns it.
const char* ZemDescribeCode(uint32_t code, char* buf, unsigned bufSize);
