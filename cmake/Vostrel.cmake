# Small helpers shared by the folders' CMakeLists.

# vt_glob(OUT dir...): every .c/.cpp/.h directly in the given folders (relative
# to the source root), re-globbed when files are added.
function(vt_glob out)
  set(files)
  foreach(d IN LISTS ARGN)
    file(GLOB f CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${d}/*.c ${PROJECT_SOURCE_DIR}/${d}/*.cpp
      ${PROJECT_SOURCE_DIR}/${d}/*.h)
    list(APPEND files ${f})
  endforeach()
  # An empty translation unit keeps a library valid while its folder is empty.
  set(stub ${CMAKE_BINARY_DIR}/vt_empty.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// intentionally empty\n")
  endif()
  list(APPEND files ${stub})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# vt_test(NAME SOURCES a.cpp ... LIBS lib... [LOCK res...] [LABELS l...] [ENV k=v...])
# One GoogleTest executable; each test case becomes a ctest test.  LOCK names
# ctest resource locks (fixed ports, the tunnel library's single state...).
function(vt_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LOCK;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  list(APPEND T_ENV "QT_QPA_PLATFORM=offscreen" "VOSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                    "VOSTREL_BINARY_DIR=${CMAKE_BINARY_DIR}" "VOSTREL_WORKDIR=${VOSTREL_WORKDIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests hands each list item on as its own argument, which
  # splits list-valued properties (ENVIRONMENT, RESOURCE_LOCK, LABELS); they
  # are set by a script that ctest reads after the discovered tests.
  set(props "ENVIRONMENT [==[${T_ENV}]==]")
  if(T_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${T_LOCK}]==]")
  endif()
  if(T_LABELS)
    string(APPEND props " LABELS [==[${T_LABELS}]==]")
  endif()
  set(extra ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${extra} "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES ${props})\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${extra})
endfunction()

# vt_script_test(NAME COMMAND cmd... [LOCK res...] [TIMEOUT s]): a test that is a
# script (Python, shell), run from the source root.
function(vt_script_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LOCK;LABELS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  list(APPEND T_ENV "QT_QPA_PLATFORM=offscreen" "VOSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                    "VOSTREL_BINARY_DIR=${CMAKE_BINARY_DIR}" "VOSTREL_WORKDIR=${VOSTREL_WORKDIR}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()
