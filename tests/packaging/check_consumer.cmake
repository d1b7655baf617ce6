# Installs BUILD_DIR into WORK_DIR/prefix, builds the consumer project with
# find_package(ZELTracking) and runs it, then builds the C host with the
# flags pkg-config gives for zeltracking and runs that.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# find_package
run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_SRC} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DWITH_WRAPPER=${WITH_WRAPPER})
run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("consumer host (find_package)" ${WORK_DIR}/build/consumer_c)
message(STATUS "find_package host: ${run_err}")
if(WITH_WRAPPER)
  run("consumer C++ host (find_package)" ${WORK_DIR}/build/consumer_cpp)
  message(STATUS "find_package C++ host: ${run_err}")
  # The installed tool finds the installed library beside it.
  run("installed zelt" ${prefix}/bin/zelt --version)
  message(STATUS "installed tool: ${run_out}")
endif()

# pkg-config, as a Makefile-based host would use it.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/setup.sh installs it)")
endif()
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
list(JOIN pcdirs ":" pcpath)
set(ENV{PKG_CONFIG_PATH} "${pcpath}")
run("pkg-config" ${PKG_CONFIG} --cflags --libs zeltracking)
string(STRIP "${run_out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
string(FIND "${run_out}" "${prefix}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "pkg-config gives '${run_out}': zeltracking.pc does not point into the "
                      "prefix it was installed in (${prefix})")
endif()
file(GLOB libdirs LIST_DIRECTORIES true ${prefix}/lib*)
set(rpaths)
foreach(d IN LISTS libdirs)
  list(APPEND rpaths -Wl,-rpath,${d})
endforeach()
run("pkg-config host build" ${C_COMPILER} -std=c99 ${CONSUMER_SRC}/host.c ${flags} ${rpaths}
    -o ${WORK_DIR}/consumer_pc)
run("consumer host (pkg-config)" ${WORK_DIR}/consumer_pc)
message(STATUS "pkg-config host: ${run_err}")
