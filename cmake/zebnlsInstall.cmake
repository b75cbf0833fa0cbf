# Install rules of the encoding library for programs that convert text: the static
# library, its public headers under include/nls and a pkg-config file, so a program
# builds with
#   cc my_program.c $(pkg-config --cflags --libs zebnls)
# Included from lib/nls/CMakeLists.txt after the zebnls target exists.

install(TARGETS zebnls ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/nls/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nls
        FILES_MATCHING PATTERN "*.h")

# The library is C++ and static: a C program links the C++ runtime with it. The prefix
# is found from the file's own place, so an installation can be moved.
file(RELATIVE_PATH ZEBNLS_PC_UP "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" ZEBNLS_PC_UP "${ZEBNLS_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zebnls.pc.in ${CMAKE_BINARY_DIR}/zebnls.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zebnls.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
