# zlib as the imported target tvx::zlib (the Deflate decoder and encoder).
#   native: Debian's zlib1g-dev
#   win32:  the static libz.a of Debian's libz-mingw-w64-dev (named by its
#           full path, so that the import library beside it is never chosen)
if(WIN32)
  find_library(TVX_ZLIB_STATIC NAMES libz.a REQUIRED)
  find_path(TVX_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(tvx::zlib STATIC IMPORTED GLOBAL)
  set_target_properties(tvx::zlib PROPERTIES
    IMPORTED_LOCATION ${TVX_ZLIB_STATIC}
    INTERFACE_INCLUDE_DIRECTORIES ${TVX_ZLIB_INCLUDE})
else()
  find_package(ZLIB REQUIRED)
  add_library(tvx::zlib ALIAS ZLIB::ZLIB)
endif()

# The stub's inflater: zlib's inflate sources from Debian's zlib source
# package, compiled for size into the stub alone (tvsfx.exe and the tests
# keep the whole library above). Raw Deflate is all the stub decodes, so
# the gzip wrapper and its CRC-32 tables stay out (NO_GZIP), and the fixed
# Huffman tables are built on first use instead of carried in the file
# (BUILDFIXED: the stub builds them before it starts workers, app/main_dlg.cpp). Its Adler-32 is our own
# small one (app/sfx_adler32.cpp): raw Deflate has none to check.
if(WIN32)
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/fetch-zlib-source.sh ${CMAKE_BINARY_DIR}/deps
    OUTPUT_VARIABLE TVX_ZLIB_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${TVX_ZLIB_SOURCE}/inflate.c)
    message(FATAL_ERROR "zlib sources for the stub are missing (${rc})")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/fetch-zlib-source.sh)
  add_library(tvx_sfx_inflate STATIC
    ${TVX_ZLIB_SOURCE}/inflate.c
    ${TVX_ZLIB_SOURCE}/inftrees.c
    ${TVX_ZLIB_SOURCE}/inffast.c
    ${TVX_ZLIB_SOURCE}/zutil.c
    ${CMAKE_SOURCE_DIR}/app/sfx_adler32.cpp)
  target_include_directories(tvx_sfx_inflate PUBLIC ${TVX_ZLIB_SOURCE})
  target_compile_definitions(tvx_sfx_inflate PRIVATE NO_GZIP BUILDFIXED)
  target_compile_options(tvx_sfx_inflate PRIVATE -Os -fno-asynchronous-unwind-tables)
  # zlib's own code, compiled as its authors ship it: its warnings are not ours.
  set_source_files_properties(${TVX_ZLIB_SOURCE}/inftrees.c ${TVX_ZLIB_SOURCE}/inffast.c ${TVX_ZLIB_SOURCE}/zutil.c
    TARGET_DIRECTORY tvx_sfx_inflate PROPERTIES COMPILE_OPTIONS -w)
  # With a section per object, GCC puts the zero-filled table that
  # BUILDFIXED fills in the file's data (2 KiB); in the one .bss it costs none.
  set_source_files_properties(${TVX_ZLIB_SOURCE}/inflate.c
    TARGET_DIRECTORY tvx_sfx_inflate PROPERTIES COMPILE_OPTIONS "-w;-fno-data-sections")
endif()
