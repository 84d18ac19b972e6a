# Fails when a source file includes a generated "proto/<name>.pb.h" instead of its schema header
# "proto/<name>.h", which is the one that removes the colliding C library macros first.
# Usage: cmake -DSOURCE_DIR=<project root> -P check_includes.cmake
file(GLOB_RECURSE files
     ${SOURCE_DIR}/source/*.h ${SOURCE_DIR}/source/*.cc ${SOURCE_DIR}/source/*.mm
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cc
     ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cc
     ${SOURCE_DIR}/fuzz/*.h ${SOURCE_DIR}/fuzz/*.cc)
set(offenders)
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]proto/[A-Za-z0-9_]+\\.pb\\.h[>\"]")
  if(lines)
    list(APPEND offenders "${file}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Include the schema header \"proto/<name>.h\", not the generated .pb.h:\n  ${text}")
endif()
