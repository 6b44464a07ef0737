# Fails when a C++ source of the project differs from what clang-format makes of it.
#   cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P check_format.cmake
file(GLOB_RECURSE Sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(FILTER Sources EXCLUDE REGEX "^(build|\\.git)/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${Sources}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "Some sources are not formatted: run clang-format -i on the files above")
endif()
