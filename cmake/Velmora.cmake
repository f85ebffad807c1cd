# Project-wide helpers: compiler warnings and the library/test/bench conventions.

set(VELMORA_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(DEFINED ENV{CI})
  list(APPEND VELMORA_WARNINGS -Werror)
endif()

# velmora_library(<name> <folder> [DEPS ...])
# One static library per area; its sources are every .cpp below <folder>.
function(velmora_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h" "${folder}/*.qrc")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
