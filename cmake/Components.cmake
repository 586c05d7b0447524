# A component is one library target whose sources are every .cpp/.c below its directory
# (tests and benchmarks live apart, under tests/ and bench/). Adding a file needs no edit here.
#
#   tavrel_component(NAME <target> [DIR <dir>] [INCLUDE <dirs>...] [LIBS <targets>...] [EXCLUDE <regex>])
#
# Components that the device program links register themselves with APP so `tavrel` picks them up.
function(tavrel_component)
  cmake_parse_arguments(C "APP" "NAME;DIR;EXCLUDE" "INCLUDE;LIBS" ${ARGN})
  if(NOT C_DIR)
    set(C_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${C_DIR}/*.cpp ${C_DIR}/*.c)
  if(C_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${C_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${C_NAME} STATIC ${srcs})
    # Position-independent code would otherwise let every exported function be replaced at load time,
    # so calls between a library's own functions could not be inlined.
    target_compile_options(${C_NAME} PRIVATE -fno-semantic-interposition)
    target_include_directories(${C_NAME} PUBLIC ${C_INCLUDE})
    target_link_libraries(${C_NAME} PUBLIC ${C_LIBS})
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE ${C_INCLUDE})
    target_link_libraries(${C_NAME} INTERFACE ${C_LIBS})
  endif()
  if(C_APP)
    set_property(GLOBAL APPEND PROPERTY TAVREL_APP_LIBS ${C_NAME})
  endif()
endfunction()
