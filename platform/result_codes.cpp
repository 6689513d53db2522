// result_codes.cpp - the result codes' names, meanings and texts
#include "platform/result_codes.h"

#include <algorithm>
#include <cstring>

namespace {
// Turns a numeric result code into its symbolic name, a one-sentence meaning or a short phrase,
// all three taken from one constant table. The three lookups share the linear search in Find,
// differ only in the field they hand out, and give null for a code without a row. ZemDescribeCode
// builds on ZemErrorName and falls back to a decimal number, so it has text for every code.
// ZemIsMemoryCode does not consult the table but keeps its own list. No state changes here, so the
// calls need no order.
struct CodeInfo {
  uint32_t code;
  // Spelled like the enumerator. The longest names have 27 characters, so with the terminator they
  // fit the 32-byte buffer ZemDescribeCode asks for; a name of more than 31 would be cut there.
  const char* name;
  const char* meaning;
  const char* text;
};

// Each engine code in the enum has one row, and a new enumerator needs its own: without it the
// three lookups return null and ZemDescribeCode prints a plain number. 0xA0000004, which has no
// row, comes out as "system error 2684354564". ZEM_OK has no row either, so callers must treat 0
// themselves. The rows follow the code values, but the search does not depend on that.
const CodeInfo kCodes[] = {
    {ZEM_ERR_OPEN_FILE, "ZEM_ERR_OPEN_FILE",
     "The archive file named to OpenFile or OpenFileNarrow cannot be opened as an input stream.",
     "the file cannot be opened"},
    {ZEM_ERR_READ_SIGNATURE, "ZEM_ERR_READ_SIGNATURE",
     "A 4-byte record signature cannot be read although the input is not at its end.",
     "a record signature cannot be read"},
    {ZEM_ERR_OPEN, "ZEM_ERR_OPEN",
     "Opening failed without a more specific code; also a local header whose 26 fixed bytes cannot be read.",
     "the archive cannot be opened"},
    {ZEM_ERR_LOCAL_NAME, "ZEM_ERR_LOCAL_NAME",
     "A local header with name length 0, or whose name cannot be read.",
     "a local header has no name or its name cannot be read"},
    {ZEM_ERR_LOCAL_EXTRA_MEMORY, "ZEM_ERR_LOCAL_EXTRA_MEMORY", "No memory for a local header's extra field.",
     "out of memory for a local header's extra field"},
    {ZEM_ERR_LOCAL_EXTRA_READ, "ZEM_ERR_LOCAL_EXTRA_READ", "A local header's extra field cannot be read.",
     "a local header's extra field cannot be read"},
    {ZEM_ERR_CENTRAL_RECORD, "ZEM_ERR_CENTRAL_RECORD",
     "A central directory record, its extra field or its comment cannot be read, or their buffers cannot be "
     "had.",
     "a central directory record cannot be read"},
    {ZEM_ERR_CENTRAL_NAME_MEMORY, "ZEM_ERR_CENTRAL_NAME_MEMORY",
     "No memory for a central directory record's name.", "out of memory for a central directory name"},
    {ZEM_ERR_COMMENT_MEMORY, "ZEM_ERR_COMMENT_MEMORY", "No memory for the archive comment.",
     "out of memory for the archive comment"},
    {ZEM_ERR_END_RECORD, "ZEM_ERR_END_RECORD",
     "The end record, the archive comment, or a Zip64 end record or locator met in the directory cannot be "
     "read.",
     "the end record cannot be read"},
    {ZEM_ERR_NO_MEMORY, "ZEM_ERR_NO_MEMORY",
     "Memory exhausted while opening the archive; no memory for a local header's name.", "out of memory"},
    {ZEM_ERR_READ_DATA, "ZEM_ERR_READ_DATA",
     "Entry data, an encryption header or an authentication code cannot be read.",
     "the entry's data cannot be read"},
    {ZEM_ERR_CANCELLED, "ZEM_ERR_CANCELLED",
     "The event sink asked to cancel (or to skip the current entry), or the target callback reported a "
     "cancel.",
     "cancelled"},
    {ZEM_ERR_CHECK, "ZEM_ERR_CHECK",
     "The CRC-32 of the extracted data differs from the entry's, or the WinZip AES authentication code "
     "differs.",
     "the data is damaged: its checksum does not match"},
    {ZEM_ERR_METHOD, "ZEM_ERR_METHOD",
     "The entry's compression method is not Store (0), Deflate (8), LZMA (14) or XZ (95).",
     "the compression method is not supported"},
    {ZEM_ERR_NO_PASSWORD, "ZEM_ERR_NO_PASSWORD", "An encrypted entry and no password was given.",
     "the entry is encrypted and no password was given"},
    {ZEM_ERR_WRONG_PASSWORD, "ZEM_ERR_WRONG_PASSWORD",
     "The password does not pass the entry's check and no other was given.", "the password is wrong"},
    {ZEM_ERR_WRITE, "ZEM_ERR_WRITE",
     "Writing to or closing an output file failed for a reason other than a full disk.",
     "the file cannot be written"},
    {ZEM_ERR_CREATE_FILE, "ZEM_ERR_CREATE_FILE",
     "An output file cannot be created and the system gave no error number; passed on by the target "
     "callback.",
     "the file cannot be created"},
    {ZEM_ERR_CREATE_FOLDER, "ZEM_ERR_CREATE_FOLDER",
     "A folder cannot be created and the system gave no error number; passed on by the target callback.",
     "the folder cannot be created"},
    {ZEM_ERR_INDEX, "ZEM_ERR_INDEX",
     "No index list was given to ExtractList, or an index lies outside the entry table.", "no such entry"},
    {ZEM_ERR_LZMA_HEADER, "ZEM_ERR_LZMA_HEADER",
     "The 9-byte LZMA header of a method-14 entry cannot be read, or its properties size is not 5.",
     "the LZMA header is damaged"},
    {ZEM_ERR_LZMA_INIT, "ZEM_ERR_LZMA_INIT",
     "The LZMA decoder refused the properties or cannot get its memory.",
     "the LZMA decoder cannot start (damaged properties or no memory)"},
    {ZEM_ERR_OUTPUT_SIZE, "ZEM_ERR_OUTPUT_SIZE", "The output stream refused the announced uncompressed size.",
     "the output does not take the entry's size"},
    {ZEM_ERR_SIZE, "ZEM_ERR_SIZE", "The number of bytes written differs from the entry's uncompressed size.",
     "the size of the extracted data is wrong"},
    {ZEM_ERR_ENCRYPTION, "ZEM_ERR_ENCRYPTION", "The entry's encryption type is not supported.",
     "the encryption method is not supported"},
    {ZEM_ERR_ENCRYPTED_DIRECTORY, "ZEM_ERR_ENCRYPTED_DIRECTORY",
     "The archive structure cannot be read and the Zip64 end record announces an encrypted central "
     "directory.",
     "the central directory is encrypted"},
    {ZEM_ERR_DISK_FULL, "ZEM_ERR_DISK_FULL",
     "An output write or close failed with system error 112 (disk full); ends the whole extraction.",
     "the disk is full"},
    {ZEM_ERR_TRUNCATED, "ZEM_ERR_TRUNCATED",
     "While scanning local headers, skipping an entry's data runs to or past the end of the input.",
     "the archive is cut short"},
    {ZEM_ERR_SKIPPED, "ZEM_ERR_SKIPPED",
     "The event sink chose to keep an existing file; the entry is skipped without an error report.",
     "skipped, an existing file is kept"},
    {ZEM_ERR_MISSING_VOLUME, "ZEM_ERR_MISSING_VOLUME",
     "The end record belongs to a later disk of a split archive and the other volumes are not available.",
     "a volume of the split archive is missing"},
    {ZEM_ERR_BUFFER_MEMORY, "ZEM_ERR_BUFFER_MEMORY", "No memory for the decoding buffers of an entry.",
     "out of memory for the decoding buffers"},
    {ZEM_ERR_NAME, "ZEM_ERR_NAME",
     "An entry name is empty or cannot be decoded in its code page; the entry stays in the table (when "
     "decoding fails its wide name is a single question mark).",
     "the entry name cannot be decoded"},
    {ZEM_ERR_NEGATIVE_SIZE, "ZEM_ERR_NEGATIVE_SIZE",
     "The remaining compressed size is negative when decryption starts.",
     "the entry's data is shorter than its encryption header"},
    {ZEM_ERR_LINK, "ZEM_ERR_LINK",
     "An output stream was asked to create a link entry, which is not supported; passed on by the target "
     "callback.",
     "links are not extracted"},
    {ZEM_ERR_STRUCTURE, "ZEM_ERR_STRUCTURE",
     "An unexpected record signature while reading the archive's records, or no local header where an "
     "entry's data should begin.",
     "the archive's records are damaged"},
    {ZEM_ERR_NOT_ZIP, "ZEM_ERR_NOT_ZIP", "The archive does not begin with a ZIP record.",
     "not a zip archive"},
    {ZEM_ERR_LINK_IN_PATH, "ZEM_ERR_LINK_IN_PATH",
     "A folder on the entry's path below the destination is a symbolic link, junction or other reparse "
     "point; nothing is written through it.",
     "a folder on its path is a link, not written through it"},
    {ZEM_ERR_OVERLAP, "ZEM_ERR_OVERLAP",
     "The entry's local header or data shares bytes with another entry's or lies inside the central "
     "directory (an archive built to expand one piece of data many times).",
     "its data overlaps another entry's"},
    {ZEM_ERR_PATH_TOO_LONG, "ZEM_ERR_PATH_TOO_LONG",
     "The output path is longer than the system takes (ERROR_FILENAME_EXCED_RANGE from the file or "
     "folder creation); nothing is created for the entry.",
     "the path is too long"},
};

// The result points into the static table, so it and the strings behind it stay valid for the
// whole run. Null is how the callers tell a system error number, or 0, from an engine code.
const CodeInfo* Find(uint32_t code) {
  // Iterating by reference matters: the address returned below must be that of the table row, not
  // of a loop copy that dies with the function.
  for (const CodeInfo& i : kCodes)
    if (i.code == code) return &i;
  return nullptr;
}
}  // namespace

// Lists the codes that stand for a memory shortage alone or, as ZEM_ERR_NO_MEMORY, for memory in
// general. ZEM_ERR_CENTRAL_RECORD and ZEM_ERR_LZMA_INIT can also come from a shortage but cover
// read errors or damaged data too, and give false.
bool ZemIsMemoryCode(uint32_t code) {
  switch (code) {
    case ZEM_ERR_NO_MEMORY:
    case ZEM_ERR_CENTRAL_NAME_MEMORY:
    case ZEM_ERR_COMMENT_MEMORY:
    case ZEM_ERR_LOCAL_EXTRA_MEMORY:
    case ZEM_ERR_BUFFER_MEMORY:
      return true;
    // Also taken by 0 and by system error numbers. A new memory code gives false until it is added
    // to the cases above.
    default:
      return false;
  }
}

// Null for 0 as well, because ZEM_OK has no row; ZemDescribeCode therefore tests for 0 before it
// calls this.
const char* ZemErrorName(uint32_t code) {
  const CodeInfo* i = Find(code);
  return i ? i->name : nullptr;
}

const char* ZemErrorMeaning(uint32_t code) {
  const CodeInfo* i = Find(code);
  return i ? i->meaning : nullptr;
}

const char* ZemErrorText(uint32_t code) {
  const CodeInfo* i = Find(code);
  return i ? i->text : nullptr;
}

// Written out rather than with snprintf: the stub carries this file, and a
// formatted print there brings MinGW's whole printf (15 KiB) into it.
const char* ZemDescribeCode(uint32_t code, char* buf, unsigned bufSize) {
  // The prefix takes 13 characters; with at most ten digits and the terminator that makes 24 of
  // the 32 bytes.
  char system[32] = "system error ";
  const char* text = code == 0 ? "ZEM_OK" : ZemErrorName(code);
  if (!text) {
    // The largest 32-bit value, 4294967295, has ten digits, so the array cannot overflow. It holds
    // digits only, without a terminator.
    char digits[10];
    // Starting at the prefix's length puts the first digit over its terminator.
    size_t n = 0, at = std::strlen(system);
    // Digits come out lowest first and are then copied back in reverse: 112 is stored as 2, 1, 1
    // and appended as "112". This uses up code, which is not needed afterwards.
    do {
      digits[n++] = static_cast<char>('0' + code % 10);
      code /= 10;
    } while (code);
    while (n > 0) system[at++] = digits[--n];
    system[at] = 0;
    // Points at a local array, so the text has to be copied into buf before the function returns.
    text = system;
  }
  // With size 0, bufSize - 1 would wrap around to a huge length. In that case buf is left
  // untouched and returned as it came.
  if (bufSize > 0) {
    // Text that is too long is cut, not refused: with bufSize 8, "ZEM_ERR_CHECK" becomes
    // "ZEM_ERR". The explicit size_t is needed because the two arguments can differ in type.
    const size_t n = std::min<size_t>(std::strlen(text), bufSize - 1);
    std::memcpy(buf, text, n);
    buf[n] = 0;
  }
  // Handing back buf lets the call stand directly inside a larger expression; the text lives as
  // long as the caller's buffer.
  return buf;
}
