# cmake -DTVSFX=PATH -DOUT=FILE -P man_page.cmake: writes tvsfx(1) as the
# built tvsfx prints it from its option tables (tvsfx help --man), so the
# manual says what --help says.
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${TVSFX} help --man
                OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "tvsfx help --man failed: ${status}")
endif()
