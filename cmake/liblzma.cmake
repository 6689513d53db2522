# liblzma as the imported target tvx::lzma.
#   native: Debian's liblzma-dev
#   win32:  cross-built once from Debian's xz-utils source package into the
#           build tree (cmake/build-liblzma-win32.sh), reused afterwards until
#           that script changes; the stub links its own copy of it,
#           tvx::lzma_sfx (the script says how that differs)
if(WIN32)
  set(TVX_LZMA_PREFIX ${CMAKE_BINARY_DIR}/deps/liblzma)
  # The library is built again when the recipe (its flags) changes.
  set(TVX_LZMA_RECIPE ${CMAKE_SOURCE_DIR}/cmake/build-liblzma-win32.sh)
  file(SHA256 ${TVX_LZMA_RECIPE} TVX_LZMA_RECIPE_HASH)
  set(TVX_LZMA_STAMP ${TVX_LZMA_PREFIX}/recipe.sha256)
  set(TVX_LZMA_BUILT_HASH "")
  if(EXISTS ${TVX_LZMA_STAMP})
    file(READ ${TVX_LZMA_STAMP} TVX_LZMA_BUILT_HASH)
  endif()
  if(NOT EXISTS ${TVX_LZMA_PREFIX}/lib/liblzma.a OR NOT EXISTS ${TVX_LZMA_PREFIX}/lib/liblzma-sfx.a OR NOT TVX_LZMA_BUILT_HASH STREQUAL TVX_LZMA_RECIPE_HASH)
    message(STATUS "Cross-building liblzma for Windows into ${TVX_LZMA_PREFIX}")
    execute_process(
      COMMAND bash ${TVX_LZMA_RECIPE} ${CMAKE_BINARY_DIR}/deps
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "liblzma cross build failed (${rc})")
    endif()
    file(WRITE ${TVX_LZMA_STAMP} ${TVX_LZMA_RECIPE_HASH})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TVX_LZMA_RECIPE})
  add_library(tvx::lzma STATIC IMPORTED GLOBAL)
  set_target_properties(tvx::lzma PROPERTIES
    IMPORTED_LOCATION ${TVX_LZMA_PREFIX}/lib/liblzma.a
    INTERFACE_INCLUDE_DIRECTORIES ${TVX_LZMA_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
  add_library(tvx::lzma_sfx STATIC IMPORTED GLOBAL)
  set_target_properties(tvx::lzma_sfx PROPERTIES
    IMPORTED_LOCATION ${TVX_LZMA_PREFIX}/lib/liblzma-sfx.a
    INTERFACE_INCLUDE_DIRECTORIES ${TVX_LZMA_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma>=5.4)
  add_library(tvx::lzma ALIAS PkgConfig::LZMA)
endif()
