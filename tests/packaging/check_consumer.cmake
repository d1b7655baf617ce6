# Packaging checks, one per MODE:
#   shared        install BUILD_DIR into WORK_DIR/prefix; the consumer project
#                 finds it with find_package, a C host builds with the flags
#                 pkg-config gives, the installed tool and manual page are
#                 there, and an optimised library is installed stripped with
#                 its debug information beside it;
#   static        configure the sources with BUILD_SHARED_LIBS=OFF (the
#                 library alone), install, and do the same with the static
#                 library (pkg-config --static), which must define no global
#                 symbol but the entry points;
#   subdirectory  a host project that adds the source tree with
#                 add_subdirectory gets the library and nothing else.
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

set(compilers -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})

# find_package, then pkg-config, against the tree installed in ${prefix}.
function(check_installed wrapper pc_static)
  run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_SRC} -B ${WORK_DIR}/build -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} ${compilers} -DWITH_WRAPPER=${wrapper})
  run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run("consumer host (find_package)" ${WORK_DIR}/build/consumer_c)
  message(STATUS "find_package host: ${run_err}")
  if(wrapper)
    run("consumer C++ host (find_package)" ${WORK_DIR}/build/consumer_cpp)
    message(STATUS "find_package C++ host: ${run_err}")
  endif()

  find_program(PKG_CONFIG NAMES pkg-config pkgconf)
  if(NOT PKG_CONFIG)
    message(FATAL_ERROR "pkg-config is not installed (scripts/setup.sh installs it)")
  endif()
  file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  list(JOIN pcdirs ":" pcpath)
  set(ENV{PKG_CONFIG_PATH} "${pcpath}")
  set(pc_args --cflags --libs)
  if(pc_static)
    list(APPEND pc_args --static)
  endif()
  run("pkg-config" ${PKG_CONFIG} ${pc_args} zeltracking)
  string(STRIP "${run_out}" flags)
  string(FIND "${run_out}" "${prefix}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config gives '${run_out}': zeltracking.pc does not point into the "
                        "prefix it was installed in (${prefix})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(GLOB libdirs LIST_DIRECTORIES true ${prefix}/lib*)
  set(rpaths)
  foreach(d IN LISTS libdirs)
    list(APPEND rpaths -Wl,-rpath,${d})
  endforeach()
  # A C host links with its C compiler alone: the static library needs
  # nothing beyond what pkg-config names.
  run("pkg-config host build" ${C_COMPILER} -std=c99 ${CONSUMER_SRC}/host.c ${flags} ${rpaths}
      -o ${WORK_DIR}/consumer_pc)
  run("consumer host (pkg-config)" ${WORK_DIR}/consumer_pc)
  message(STATUS "pkg-config host: ${run_err}")
endfunction()

if(MODE STREQUAL "shared")
  run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  check_installed(${WITH_WRAPPER} OFF)
  if(NOT EXISTS ${prefix}/include/zelt/zelt.hpp)
    message(FATAL_ERROR "zelt/zelt.hpp is not installed")
  endif()
  if(WITH_WRAPPER)
    # The installed tool finds the installed library beside it.
    run("installed zelt" ${prefix}/bin/zelt --version)
    message(STATUS "installed tool: ${run_out}")
    if(WITH_MAN AND NOT EXISTS ${prefix}/share/man/man1/zelt.1)
      message(FATAL_ERROR "the zelt(1) manual page is not installed")
    endif()
  endif()
  if(STRIPPED)
    file(GLOB libs ${prefix}/lib*/libzeltracking.so.*.*.*)
    list(FILTER libs EXCLUDE REGEX "\\.debug$")
    list(LENGTH libs n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "expected one installed libzeltracking.so.X.Y.Z, found: ${libs}")
    endif()
    run("readelf" readelf -S ${libs})
    if(run_out MATCHES "\\.debug_info|\\.symtab")
      message(FATAL_ERROR "the installed library is not stripped:\n${run_out}")
    endif()
    if(NOT run_out MATCHES "\\.gnu_debuglink")
      message(FATAL_ERROR "the installed library has no debug link")
    endif()
    run("readelf" readelf -S ${libs}.debug)
    if(DEBUG_INFO AND NOT run_out MATCHES "\\.debug_info")
      message(FATAL_ERROR "${libs}.debug holds no debug information")
    endif()
    message(STATUS "stripped, debug information in ${libs}.debug")
  endif()
elseif(MODE STREQUAL "static")
  run("static configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/lib -G ${GENERATOR}
      ${compilers} -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
      -DZELT_BUILD_TESTS=OFF -DZELT_BUILD_EXAMPLES=OFF -DZELT_BUILD_TOOLS=OFF)
  run("static build" ${CMAKE_COMMAND} --build ${WORK_DIR}/lib)
  run("static install" ${CMAKE_COMMAND} --install ${WORK_DIR}/lib --prefix ${prefix})
  file(GLOB archive ${prefix}/lib*/libzeltracking.a ${prefix}/lib/*/libzeltracking.a)
  if(NOT archive)
    message(FATAL_ERROR "no libzeltracking.a installed in ${prefix}")
  endif()
  file(GLOB shared ${prefix}/lib*/libzeltracking.so*)
  if(shared)
    message(FATAL_ERROR "a static build installed a shared library: ${shared}")
  endif()
  run("static exports" ${CMAKE_COMMAND} -DLIB=${archive} -DMAP=${SOURCE_DIR}/src/ZELTracking/exports.map
      -P ${SOURCE_DIR}/tests/check_exports.cmake)
  check_installed(ON ON)
elseif(MODE STREQUAL "subdirectory")
  run("subdirectory configure" ${CMAKE_COMMAND} -S ${SUBDIR_SRC} -B ${WORK_DIR}/build -G ${GENERATOR}
      ${compilers} -DZELT_SOURCE_DIR=${SOURCE_DIR})
  run("subdirectory build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run("subdirectory host" ${WORK_DIR}/build/consumer_c)
  message(STATUS "add_subdirectory host: ${run_err}")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
