# liblzma as the imported target tvx::lzma.
#   native: Debian's liblzma-dev
#   win32:  cross-built once from Debian's xz-utils source package into the
#           build tree (cmake/build-liblzma-win32.sh), reused afterwards until
#           that script changes
if(WIN32)
  set(TVX_LZMA_PREFIX ${CMAKE_BINARY_DIR}/deps/liblzma)
  # Rebuilt when the recipe changes: the stamp is the build script's checksum.
  file(SHA256 ${CMAKE_SOURCE_DIR}/cmake/build-liblzma-win32.sh tvx_lzma_recipe)
  set(tvx_lzma_stamp "")
  if(EXISTS ${TVX_LZMA_PREFIX}/recipe)
    file(STRINGS ${TVX_LZMA_PREFIX}/recipe tvx_lzma_stamp LIMIT_COUNT 1)
  endif()
  if(NOT EXISTS ${TVX_LZMA_PREFIX}/lib/liblzma.a OR NOT tvx_lzma_stamp STREQUAL tvx_lzma_recipe)
    message(STATUS "Cross-building liblzma for Windows into ${TVX_LZMA_PREFIX}")
    execute_process(
      COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/build-liblzma-win32.sh ${CMAKE_BINARY_DIR}/deps ${tvx_lzma_recipe}
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "liblzma cross build failed (${rc})")
    endif()
  endif()
  add_library(tvx::lzma STATIC IMPORTED GLOBAL)
  set_target_properties(tvx::lzma PROPERTIES
    IMPORTED_LOCATION ${TVX_LZMA_PREFIX}/lib/liblzma.a
    INTERFACE_INCLUDE_DIRECTORIES ${TVX_LZMA_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma>=5.4)
  add_library(tvx::lzma ALIAS PkgConfig::LZMA)
endif()
