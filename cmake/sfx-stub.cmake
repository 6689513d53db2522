# The self-extractor stub's own build of the engine and the front end
# (win32 only), included at the end of the top-level CMakeLists.txt once every
# folder has listed its sources in tvx_core and tvx_ui.
#
# The stub is shipped in front of every archive, so it is built for size: the
# same sources as tvx_core, tvx_ui and tvx_ui_win32, compiled without C++
# exceptions, RTTI or unwind tables, with link-time optimisation, and linked
# with a runtime (app/sfx_runtime.cpp) that takes over where the C++ library
# would throw. Failures are results in this code; what the C++ library could
# throw (running out of memory, a container length beyond its maximum) ends
# the program with the failure text of an archive that cannot be opened and
# its status (app/sfx_main.cpp). The one such case that the exception builds
# catch, memory running out while the reader's offset index grows during
# Open, ends that way here (engine/extractor.cpp). The test binaries and tvsfx
# keep the ordinary flags and libraries.
#
# Function-local statics are initialised without guards
# (-fno-threadsafe-statics): the extraction's workers meet one only in the
# AES tables, which the dialog builds before it starts them (app/main_dlg.cpp,
# BuildDecoderTables, as it does the inflater's fixed tables); the buffered
# output stream's writer calls no function that holds one. The ciphers take
# -O2 (set on their sources in crypto/CMakeLists.txt, for TVX_SFX_STUB).
# Functions called once stay functions of their own
# (-fno-inline-functions-called-once): half a kilobyte less.
#
# The rest is compiled at -Oz, GCC's smallest: 950 bytes less code than -Os,
# and extraction under wine takes as long (162 MB stored, best of seven:
# 2.87 s against 2.89 s at -Os), the time being spent in liblzma, zlib, the
# CRC-32 and the ciphers, which keep their own levels.
get_target_property(tvx_sfx_core_sources tvx_core SOURCES)
get_target_property(tvx_sfx_ui_sources tvx_ui SOURCES)
# The stub reads archives; what writes them (builder/, tools/) stays out.
foreach(source IN LISTS tvx_sfx_core_sources tvx_sfx_ui_sources)
  if(source MATCHES "^${CMAKE_SOURCE_DIR}/(builder|tools)/|/generated/")
    message(FATAL_ERROR "the stub's code must not take ${source}")
  endif()
endforeach()
# CRC-32 through liblzma, whose tables the stub carries for XZ anyway.
list(REMOVE_ITEM tvx_sfx_core_sources ${CMAKE_SOURCE_DIR}/crypto/crc32.cpp)
# No archive is opened by path, and no volume of another scheme than the
# stub's own is named (app/sfx_archive_open.cpp, app/sfx_volume_names.cpp).
list(REMOVE_ITEM tvx_sfx_core_sources ${CMAKE_SOURCE_DIR}/engine/archive_open.cpp
  ${CMAKE_SOURCE_DIR}/io/volume_names.cpp)

set(TVX_SFX_FLAGS
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fomit-frame-pointer -Oz -fno-inline-functions-called-once)

add_library(tvx_sfx_code STATIC
  ${tvx_sfx_core_sources}
  ${tvx_sfx_ui_sources}
  ${CMAKE_SOURCE_DIR}/platform/win32/ui_win32.cpp
  ${CMAKE_SOURCE_DIR}/platform/inert_test_hooks.cpp  # no fault injection: the hooks answer "never"
  ${CMAKE_SOURCE_DIR}/crypto/crc32_liblzma.cpp
  ${CMAKE_SOURCE_DIR}/app/sfx_archive_open.cpp
  ${CMAKE_SOURCE_DIR}/app/sfx_volume_names.cpp
  ${CMAKE_SOURCE_DIR}/app/sfx_runtime.cpp)
# Replacements for pieces of the libraries linked after this code:
# liblzma's SHA-256 through ours (the stub's liblzma lacks its own), and two
# hooks of MinGW's start-up code (app/sfx_crt.cpp says why; its relocator is
# right because ld may not auto-import, below). Interface sources, so they
# are compiled into the program itself and always win: from the archive the
# linker would take them only for references made before it.
target_sources(tvx_sfx_code INTERFACE
  ${CMAKE_SOURCE_DIR}/crypto/sha256_liblzma.cpp
  ${CMAKE_SOURCE_DIR}/app/sfx_crt.cpp)
target_include_directories(tvx_sfx_code PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(tvx_sfx_code PUBLIC ${TVX_SFX_FLAGS})
target_link_libraries(tvx_sfx_code PUBLIC tvx::lzma_sfx tvx_sfx_inflate comctl32 shell32 ole32 gdi32 user32)
# Link-time optimisation outside Debug builds, in one partition (GCC 12's
# MinGW back end fails internally when it splits this program).
set_target_properties(tvx_sfx_code PROPERTIES
  TVX_SFX_STUB ON
  INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
  INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON
  INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON)
target_link_options(tvx_sfx_code INTERFACE $<$<NOT:$<CONFIG:Debug>>:-flto-partition=none>)
# Unwind records nothing reads stay out (cmake/sfx-stub-eh-frame.ld says which);
# a DLL's data is used through dllimport only, never patched at start-up.
target_link_options(tvx_sfx_code INTERFACE -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/sfx-stub-eh-frame.ld
  -Wl,--disable-auto-import)
set_property(TARGET torvanix-sfx APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/sfx-stub-eh-frame.ld)

# Savings for size, each measured on the stub as built here (the file rounds
# up to 512 bytes):
# - SHA-1's 80 rounds as loops (crypto/sha1_compact.h, TVX_SHA1_COMPACT)
#   instead of unrolled: 4,096 bytes. Only processors without the SHA
#   instructions run them; there HMAC-SHA1 over an AES entry's data is slower.
# - The engine's sorts of index arrays (the entries by local header offset,
#   the planner's names, the groups by weight) through one copy of std::sort
#   (engine/index_sort.h): 1,536 bytes once the run over workers is linked.
# - The scan's offset index as a sorted array instead of a hash map
#   (engine/unzip.h): no hash table code and no table of primes, 2,048 bytes
#   (1,536 beside the run over workers).
# - The message box's button sets in bytes, the table no longer than its
#   eight sets (msgbox/msgbox.cpp): 960 bytes of data, 1,024 in the file.
target_compile_definitions(tvx_sfx_code PRIVATE TVX_SHA1_COMPACT)
