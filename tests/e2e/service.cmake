# The application interfaces end to end: olhttpd forwards to the sample services and the
# bulk test service of tests/service, each in a process of its own.
add_executable(service_e2e_test ${CMAKE_CURRENT_LIST_DIR}/service_e2e_test.cpp)
target_include_directories(service_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/service)
target_link_libraries(service_e2e_test PRIVATE ULMiiop10 zeb_testsupport GTest::gtest GTest::gtest_main)
add_dependencies(service_e2e_test appapi_bulk_service hello formecho olhttpd)
gtest_discover_tests(service_e2e_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180)
