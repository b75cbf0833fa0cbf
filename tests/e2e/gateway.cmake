# The gateway end to end: olhttpd with libULMiiop10, test services in processes of their own.
add_executable(gateway_test_service ${CMAKE_CURRENT_LIST_DIR}/gateway_test_service.cpp)
target_link_libraries(gateway_test_service PRIVATE ULMiiop10)

foreach(test gateway_e2e_test gateway_load_test attack_host_test gateway_keepalive_test)
  add_executable(${test} ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp)
  target_link_libraries(${test} PRIVATE zeb_testsupport GTest::gtest_main)
  add_dependencies(${test} gateway_test_service olhttpd ULMiiop10)
  gtest_discover_tests(${test} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endforeach()

# Attacks on the gateway: services that answer too late or are held by too many requests.
add_executable(attack_gateway_test ${CMAKE_CURRENT_LIST_DIR}/attack_gateway_test.cpp)
target_link_libraries(attack_gateway_test PRIVATE zeb_testsupport GTest::gtest_main)
add_dependencies(attack_gateway_test gateway_test_service fastpath_test_service olhttpd ULMiiop10)
gtest_discover_tests(attack_gateway_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The gateway and the sample service hello on two hosts made of network namespaces.
add_executable(gateway_two_hosts_test ${CMAKE_CURRENT_LIST_DIR}/gateway_two_hosts_test.cpp)
target_link_libraries(gateway_two_hosts_test PRIVATE zeb_testsupport GTest::gtest_main)
add_dependencies(gateway_two_hosts_test hello olhttpd ULMiiop10)
gtest_discover_tests(gateway_two_hosts_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
