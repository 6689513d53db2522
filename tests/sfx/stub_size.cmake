# Fails when the stub is larger than LIMIT bytes: it is shipped in front of
# every archive. Usage: cmake -DSTUB=torvanix-sfx.exe -DLIMIT=BYTES -P stub_size.cmake
file(SIZE ${STUB} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "the stub is ${size} bytes, above its limit of ${LIMIT} (the linker map build/win32/torvanix-sfx.map shows where they go)")
endif()
message(STATUS "the stub is ${size} bytes (limit ${LIMIT})")
