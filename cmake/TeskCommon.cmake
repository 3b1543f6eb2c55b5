# Shared build helpers: warnings for our own targets and per-file test executables.

function(tesk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local)
endfunction()

# tesk_add_gtests(LABEL <label> LINK <libs...> [SOURCES <files...>] [ENV <VAR=value...>])
# Every test_*.cpp in the calling folder (or the listed SOURCES) becomes one
# executable, so a broken file never stops the other tests from building.
function(tesk_add_gtests)
  cmake_parse_arguments(T "" "LABEL" "LINK;SOURCES;ENV;EXTRA" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  endif()
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${T_LABEL}_${name})
    add_executable(${exe} ${src} ${T_EXTRA})
    target_link_libraries(${exe} PRIVATE ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${exe} PRIVATE
      TESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TESK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    tesk_warnings(${exe})
    gtest_discover_tests(${exe}
      TEST_PREFIX "${T_LABEL}."
      PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${T_ENV}"
      DISCOVERY_TIMEOUT 30)
  endforeach()
endfunction()
