# TVX_FUZZ_NAMES and TVX_FUZZ_FUNCTIONS, in the same order, from the lines of
# tests/fuzz/fuzz_target_list.h; a change to it configures again.
set(TVX_FUZZ_LIST ${CMAKE_CURRENT_LIST_DIR}/fuzz_target_list.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TVX_FUZZ_LIST})
file(STRINGS ${TVX_FUZZ_LIST} tvx_fuzz_lines REGEX "^TVX_FUZZ\\(")
set(TVX_FUZZ_NAMES)
set(TVX_FUZZ_FUNCTIONS)
foreach(line ${tvx_fuzz_lines})
  string(REGEX REPLACE "^TVX_FUZZ\\(([a-z_]+), ([A-Za-z]+)\\)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 function)
  list(APPEND TVX_FUZZ_NAMES ${name})
  list(APPEND TVX_FUZZ_FUNCTIONS ${function})
endforeach()
