# morvale_warnings(target): the warning set every project target builds with.
function(morvale_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
    -Wformat=2 -Wimplicit-fallthrough
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)
endfunction()

# morvale_module(name [RECURSE] DEPS deps...): a static library made of every source in this
# folder; with RECURSE also of its subfolders (one per subsystem), each of them public.
function(morvale_module name)
  cmake_parse_arguments(M "RECURSE" "" "DEPS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  if(M_RECURSE)
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
      if(IS_DIRECTORY ${child})
        list(APPEND dirs ${child})
      endif()
    endforeach()
  endif()
  set(sources)
  set(headers)
  foreach(dir ${dirs})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND sources ${dir_sources})
    list(APPEND headers ${dir_headers})
  endforeach()
  list(FILTER sources EXCLUDE REGEX ".*/Morvale\\.cpp$")
  if(NOT sources)
    # A folder with headers only (or nothing yet) still gives a linkable target.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dirs})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${dirs})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  morvale_warnings(${name})
endfunction()
