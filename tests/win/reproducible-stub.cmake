# Two clean builds of the same source give the same launcher, byte for byte:
# the tree's own KelbStub.exe and one built from a copy of the source at
# another path, in a build tree at another path. Only the launcher target is
# built there.
#
#   cmake -DSOURCE=... -DTOOLCHAIN=... -DBUILD_TYPE=... -DREFERENCE=... -DWORK=...
#         -DCONFIGURE_ARGS=<-Dvar=value|-Dvar=value...> -P reproducible-stub.cmake
#
# CONFIGURE_ARGS are the first tree's own settings, '|'-separated: a list
# would not survive the command line as one argument.
foreach(var SOURCE TOOLCHAIN BUILD_TYPE REFERENCE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "reproducible-stub: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${REFERENCE}")
  message(FATAL_ERROR "reproducible-stub: ${REFERENCE} has not been built")
endif()

string(REPLACE "|" ";" configure_args "${CONFIGURE_ARGS}")
file(REMOVE_RECURSE "${WORK}")
set(copy "${WORK}/source-copy")
set(tree "${WORK}/second-tree")
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*")
list(REMOVE_ITEM entries build .git)
foreach(entry IN LISTS entries)
  file(COPY "${SOURCE}/${entry}" DESTINATION "${copy}")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${copy}" -B "${tree}" -G Ninja
          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DKELB_WINE= ${configure_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reproducible-stub: configuring the second tree failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${tree}" --target KelbStub -j 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reproducible-stub: building the second tree failed:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${REFERENCE}" "${tree}/KelbStub.exe" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  execute_process(COMMAND cmp -l "${REFERENCE}" "${tree}/KelbStub.exe" OUTPUT_VARIABLE diff ERROR_VARIABLE diff)
  string(REGEX MATCHALL "[^\n]+" lines "${diff}")
  list(LENGTH lines count)
  list(SUBLIST lines 0 20 first)
  list(JOIN first "\n" first)
  message(FATAL_ERROR "reproducible-stub: ${REFERENCE} and ${tree}/KelbStub.exe differ in ${count} bytes "
                      "(offset, octal bytes):\n${first}")
endif()
file(SIZE "${REFERENCE}" size)
message(STATUS "reproducible-stub: both builds are the same ${size} bytes")
file(REMOVE_RECURSE "${WORK}")
