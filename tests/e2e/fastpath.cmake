# The gateway's fast path end to end: one table of service behaviours through olhttpd and
# a class-interface service, with the fast path on and off.
add_executable(fastpath_test_service ${CMAKE_CURRENT_LIST_DIR}/fastpath_test_service.cpp)
target_link_libraries(fastpath_test_service PRIVATE ULMiiop10)

add_executable(fastpath_e2e_test ${CMAKE_CURRENT_LIST_DIR}/fastpath_e2e_test.cpp)
target_link_libraries(fastpath_e2e_test PRIVATE zeb_testsupport GTest::gtest_main)
add_dependencies(fastpath_e2e_test fastpath_test_service olhttpd ULMiiop10)
gtest_discover_tests(fastpath_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# Run over the gateway's own connections: each fallback through a misbehaving relay.
add_executable(own_connection_e2e_test ${CMAKE_CURRENT_LIST_DIR}/own_connection_e2e_test.cpp)
target_link_libraries(own_connection_e2e_test PRIVATE zeb_testsupport GTest::gtest_main)
add_dependencies(own_connection_e2e_test fastpath_test_service olhttpd ULMiiop10)
gtest_discover_tests(own_connection_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
