# Install rules of libULMiiop10 for people who write application services: the
# library, its public headers under include/iiop (with the generated IDL header and
# the ORB layer's headers they include) and a pkg-config file, so a service builds with
#   c++ my_service.cpp $(pkg-config --cflags --libs ULMiiop10)
# Included from lib/iiop/CMakeLists.txt after the ULMiiop10 target exists.

install(TARGETS ULMiiop10 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/iiop/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iiop
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
# HttpServer.hpp includes <HttpServer.hh> (made by omniidl) and "orb/orb.hpp".
install(FILES ${CMAKE_BINARY_DIR}/generated/idl/HttpServer.hh
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iiop)
# The ORB layer's public headers; the others (CosNaming skeletons, deferred references,
# service contexts) are the gateway's own: not exported, not installed.
set(ulmiiop_orb_headers boa.hpp log.hpp options.hpp orb.hpp servant.hpp timeouts.hpp)
list(TRANSFORM ulmiiop_orb_headers PREPEND ${PROJECT_SOURCE_DIR}/platform/orb/include/orb/)
install(FILES ${ulmiiop_orb_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iiop/orb)

# -fexceptions: an ORB exception raised in a callback must be able to unwind through
# a C run function back to the library.
# The prefix is found from the file's own place, so an installation can be moved
# (or made with cmake --install --prefix).
file(RELATIVE_PATH ULMIIOP10_PC_UP "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" ULMIIOP10_PC_UP "${ULMIIOP10_PC_UP}")
set(ULMIIOP10_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(ULMIIOP10_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ULMiiop10.pc.in ${CMAKE_BINARY_DIR}/ULMiiop10.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ULMiiop10.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
