# Project-wide helpers: compiler warnings and the library conventions.

set(VELMORA_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND VELMORA_WARNINGS -Wshadow-uncaptured-local)
else()
  list(APPEND VELMORA_WARNINGS -Wshadow=local)
endif()
if(DEFINED ENV{CI})
  list(APPEND VELMORA_WARNINGS -Werror)
endif()

# Each library compiles its sources in batches of a few files (unity build): the Qt, QCoro and
# FFmpeg headers every file of an area includes are parsed once per batch instead of once per file,
# which roughly halves the time of compiling the tree. Files of one library therefore share a
# translation unit: names in their anonymous namespaces must not clash.
option(VELMORA_UNITY_BUILD "Compile each library's sources in batches" ON)
set(VELMORA_UNITY_BATCH 8)
set(VELMORA_LIBRARY_WARNINGS ${VELMORA_WARNINGS})
if(VELMORA_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC takes a type from an anonymous namespace inside a coroutine frame for one from a header
  # once the file is part of a batch; the warning says nothing about such code.
  list(APPEND VELMORA_LIBRARY_WARNINGS -Wno-subobject-linkage)
endif()

# velmora_library(<name> <folder> [DEPS ...])
# One library per platform service and per area; its sources are every .cpp below <folder>.
# DEPS names exactly what the library uses: the targets of the services and areas it includes
# and the third-party libraries it calls. Everything is included by its path from the root
# ("platform/clock/Clock.h"), so a use of a library that is not listed fails to link. A folder
# of headers alone becomes an interface library.
set_property(GLOBAL PROPERTY VELMORA_LIBRARIES "")
function(velmora_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.qrc")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${folder}/*.h")
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${VELMORA_LIBRARY_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${VELMORA_UNITY_BUILD}
      UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
  else()
    add_library(${name} INTERFACE ${headers})
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMORA_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY VELMORA_FOLDER_OF_${name} "${folder}")
  set_property(GLOBAL PROPERTY VELMORA_DEPS_OF_${name} ${ARG_DEPS})
endfunction()

# velmora_check_layers()
# Called once every library is defined: each #include "<folder>/<file>" of a library must name a
# folder of the library itself or of a library it reaches through its DEPS. An include across the
# layers stops the configuration with the file and the line.
function(velmora_check_layers)
  get_property(libraries GLOBAL PROPERTY VELMORA_LIBRARIES)
  foreach(lib IN LISTS libraries)
    get_property(folder GLOBAL PROPERTY VELMORA_FOLDER_OF_${lib})
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${folder}")
    set_property(GLOBAL PROPERTY VELMORA_LIBRARY_AT_${rel} ${lib})
  endforeach()
  foreach(lib IN LISTS libraries)
    # Every library reachable from lib, lib included.
    set(reach ${lib})
    set(queue ${lib})
    while(queue)
      list(POP_FRONT queue current)
      get_property(deps GLOBAL PROPERTY VELMORA_DEPS_OF_${current})
      foreach(dep IN LISTS deps)
        if(dep IN_LIST libraries AND NOT dep IN_LIST reach)
          list(APPEND reach ${dep})
          list(APPEND queue ${dep})
        endif()
      endforeach()
    endwhile()
    get_property(folder GLOBAL PROPERTY VELMORA_FOLDER_OF_${lib})
    file(GLOB_RECURSE files "${folder}/*.cpp" "${folder}/*.h")
    foreach(source IN LISTS files)
      file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+/[^\"]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)/[^/\"]+\".*" "\\1" included "${line}")
        get_property(owner GLOBAL PROPERTY VELMORA_LIBRARY_AT_${included})
        if(owner AND NOT owner IN_LIST reach)
          file(RELATIVE_PATH where "${PROJECT_SOURCE_DIR}" "${source}")
          message(FATAL_ERROR "${where}: ${line} crosses the layers: ${lib} does not list ${owner}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
