# Response framing through olhttpd and the gateway, fast path on and off: a service that
# frames its responses wrongly, read by a strict client on kept-alive connections.
add_executable(framing_e2e_test ${CMAKE_CURRENT_LIST_DIR}/framing_e2e_test.cpp)
target_link_libraries(framing_e2e_test PRIVATE zeb_testsupport GTest::gtest_main)
add_dependencies(framing_e2e_test fastpath_test_service olhttpd ULMiiop10)
gtest_discover_tests(framing_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
