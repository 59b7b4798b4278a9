# Build helpers shared by every area of the tree.

# Adds an area's sources, and its tests/ and bench/ folders when they exist.
function(radirivo_add_area area)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${area}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${area} ${PROJECT_BINARY_DIR}/${area})
  endif()
  if(RADIRIVO_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/tests/${area}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/${area} ${PROJECT_BINARY_DIR}/tests/${area})
  endif()
  if(RADIRIVO_BUILD_BENCH AND EXISTS ${PROJECT_SOURCE_DIR}/bench/${area}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/bench/${area} ${PROJECT_BINARY_DIR}/bench/${area})
  endif()
endfunction()

# radirivo_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [XSERVER])
# One GoogleTest binary registered with ctest. Widgets run on the offscreen
# platform unless XSERVER asks for the real X server the test script provides.
function(radirivo_add_test name)
  cmake_parse_arguments(T "XSERVER" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  if(NOT T_SOURCES MATCHES "main\\.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(env ${T_ENV})
  if(NOT T_XSERVER)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

# radirivo_area_include_root(<area> <target>...)
# Gives each target an include root that holds only app/<area>, through a link
# in the build tree, so "<area>/X.h" is found by whoever links the target and
# nothing else of app/ is: an include that climbs a layer fails to build.
function(radirivo_area_include_root area)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${area})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/app/${area} ${root}/${area} SYMBOLIC)
  foreach(target ${ARGN})
    target_include_directories(${target} PUBLIC ${root})
  endforeach()
endfunction()
