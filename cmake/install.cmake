# Installing, included at the end of the top-level CMakeLists.txt:
#   bin/tvsfx                               the command-line tool
#   share/man/man1/tvsfx.1                  its manual (native build)
#   share/torvanix-sfx/torvanix-sfx.exe     the stub, where an installed
#                                           tvsfx make finds it without --stub
#   share/doc/torvanix-sfx/copyright        the package's copyright file
# The win32 build installs its own tvsfx.exe and stub. The native build
# installs the win32 build's stub beside its tvsfx (TVX_STUB; left out when
# that build has not been made) and packs the two as a Debian package:
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack -G DEB)
install(TARGETS tvsfx RUNTIME DESTINATION bin)
if(WIN32)
  install(TARGETS torvanix-sfx RUNTIME DESTINATION share/torvanix-sfx)
  return()
endif()
set(TVX_STUB "${CMAKE_SOURCE_DIR}/build/win32/bin/torvanix-sfx.exe" CACHE FILEPATH
    "The stub the native build installs beside tvsfx: the win32 build's torvanix-sfx.exe")
install(FILES "${TVX_STUB}" DESTINATION share/torvanix-sfx OPTIONAL)
install(FILES "${CMAKE_BINARY_DIR}/man/tvsfx.1" DESTINATION share/man/man1)
# What a Debian package must carry: who holds the rights, and under which
# terms the stub's own copies of liblzma and zlib come.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" DESTINATION share/doc/torvanix-sfx)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvanix-sfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Torvanix")
set(CPACK_PACKAGE_CONTACT "Torvanix SFX developers <sfx@torvanix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tvsfx: self-extracting ZIP archives for Windows, built on Linux")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries tvsfx links (liblzma, the C++ runtime) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs without their symbols and debugging information, as Debian's
# policy asks of a package's binaries.
set(CPACK_STRIP_FILES ON)
include(CPack)
