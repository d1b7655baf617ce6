# Packaging checks, one per MODE:
#   install       install BUILD_DIR (its library of kind KIND) into
#                 WORK_DIR/prefix; the consumer project finds it with
#                 find_package, a C host and examples/minimal.c build with
#                 the flags pkg-config gives, the installed tool and manual
#                 pages are there, and an optimised shared library is
#                 installed stripped with its debug information under
#                 lib/debug/.build-id, where GDB finds it;
#   static        build the sources with BUILD_SHARED_LIBS=OFF (the library
#                 alone) with Unix Makefiles and several jobs, install, and do
#                 the same with the static library (pkg-config --static),
#                 which must define no global symbol but the entry points;
#   both          install BUILD_DIR and the static build (STATIC_BUILD) into
#                 one prefix: each keeps its CMake targets, find_package gives
#                 the shared library by default and the static one with
#                 COMPONENTS static, pkg-config the same with zeltracking and
#                 zeltracking-static;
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

# A host linked with the shared library names it in its dynamic section; one
# linked with the static library does not.
function(expect_kind exe kind)
  run("readelf" readelf -d ${exe})
  if(run_out MATCHES "NEEDED[^\n]*libzeltracking\\.so")
    set(got shared)
  else()
    set(got static)
  endif()
  if(NOT got STREQUAL kind)
    message(FATAL_ERROR "${exe} is linked with the ${got} library, not the ${kind} one")
  endif()
endfunction()

# The consumer project against the tree installed in ${prefix}, with
# find_package(ZELTracking [COMPONENTS component]); its hosts must be linked
# with the library of the given kind.
function(check_find_package component wrapper kind)
  set(build ${WORK_DIR}/build-${kind}${component})
  run("consumer configure (${component})" ${CMAKE_COMMAND} -S ${CONSUMER_SRC} -B ${build}
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} ${compilers} -DWITH_WRAPPER=${wrapper}
      -DCOMPONENT=${component})
  run("consumer build" ${CMAKE_COMMAND} --build ${build})
  string(STRIP "find_package ${component}" label)
  run("consumer host (${label})" ${build}/consumer_c)
  message(STATUS "${label} host: ${run_err}")
  expect_kind(${build}/consumer_c ${kind})
  if(wrapper)
    run("consumer C++ host (${label})" ${build}/consumer_cpp)
    message(STATUS "${label} C++ host: ${run_err}")
    expect_kind(${build}/consumer_cpp ${kind})
  endif()
endfunction()

# A C host (SRC) built into EXE with the flags that pkg-config gives for the
# module; it links with its C compiler alone: the static library needs
# nothing beyond what pkg-config names.
function(pkg_config_host module pc_static src exe)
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
  run("pkg-config" ${PKG_CONFIG} ${pc_args} ${module})
  string(STRIP "${run_out}" flags)
  string(FIND "${run_out}" "${prefix}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config gives '${run_out}': ${module}.pc does not point into the "
                        "prefix it was installed in (${prefix})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(GLOB libdirs LIST_DIRECTORIES true ${prefix}/lib*)
  set(rpaths)
  foreach(d IN LISTS libdirs)
    list(APPEND rpaths -Wl,-rpath,${d})
  endforeach()
  run("pkg-config host build (${module}, ${src})" ${C_COMPILER} -std=c99 ${src} ${flags}
      ${rpaths} -o ${exe})
endfunction()

function(check_pkg_config module pc_static kind)
  set(exe ${WORK_DIR}/consumer_pc_${module})
  pkg_config_host(${module} ${pc_static} ${CONSUMER_SRC}/host.c ${exe})
  run("consumer host (pkg-config ${module})" ${exe})
  message(STATUS "pkg-config ${module} host: ${run_err}")
  expect_kind(${exe} ${kind})
endfunction()

# The smallest linked host of the README (examples/minimal.c), built as it
# says, against the installed tree: it prints its one line and leaves no
# trace file.
function(check_minimal_host pc_static)
  set(exe ${WORK_DIR}/minimal)
  pkg_config_host(zeltracking ${pc_static} ${SOURCE_DIR}/examples/minimal.c ${exe})
  run("minimal host" ${CMAKE_COMMAND} -DHOST=${exe} "-DEXPECT=${MINIMAL_OUTPUT}"
      -DWORK=${WORK_DIR}/minimal-run -P ${SOURCE_DIR}/tests/check_quiet_host.cmake)
  message(STATUS "examples/minimal.c with pkg-config: ${MINIMAL_OUTPUT}")
endfunction()

# The stripped library's debug information: a file of its own under
# lib/debug/.build-id/xx/yyyy.debug (xx the first byte of the library's build
# ID, yyyy the rest), as Debian's debug packages lay them out, readable by
# all and executable by none; nothing but libraries in the library folder;
# GDB finds the file by the build ID with the prefix's lib/debug as its
# debug-file-directory.
function(check_debug_file lib)
  file(GLOB stray ${prefix}/lib*/*.debug ${prefix}/lib*/*/*.debug)
  if(stray)
    message(FATAL_ERROR "debug files in the library folder: ${stray}")
  endif()
  run("readelf" readelf -n ${lib})
  if(NOT run_out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "the installed library has no build ID:\n${run_out}")
  endif()
  set(debug ${prefix}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  if(NOT EXISTS ${debug})
    file(GLOB_RECURSE found ${prefix}/*.debug)
    message(FATAL_ERROR "no ${debug}; debug files installed: ${found}")
  endif()
  run("stat" stat -c %a ${debug})
  string(STRIP "${run_out}" mode)
  if(NOT mode STREQUAL "644")
    message(FATAL_ERROR "${debug} has mode ${mode}, not 644")
  endif()
  run("readelf" readelf -S ${debug})
  if(DEBUG_INFO AND NOT run_out MATCHES "\\.debug_info")
    message(FATAL_ERROR "${debug} holds no debug information")
  endif()
  if(DEBUG_INFO)
    find_program(GDB gdb)
    if(NOT GDB)
      message(FATAL_ERROR "gdb is not installed (scripts/setup.sh installs it)")
    endif()
    run("gdb" ${GDB} -nx -batch -iex "set debug-file-directory ${prefix}/lib/debug"
        -ex "info line KORAM_TRACK_FS_Init" ${lib})
    if(NOT run_out MATCHES "Line [0-9]+ of \"[^\"]*entry")
      message(FATAL_ERROR "gdb finds no line of KORAM_TRACK_FS_Init:\n${run_out}${run_err}")
    endif()
  endif()
  message(STATUS "stripped, debug information in ${debug} (mode ${mode})")
endfunction()

# Installing both kinds into one prefix: the files they share must be the
# same from either build, so the order of the installs does not matter.
function(check_same_shared_files)
  foreach(f IN ITEMS ZELTrackingConfig.cmake ZELTrackingConfigVersion.cmake zeltracking.pc)
    file(SHA256 ${BUILD_DIR}/${f} a)
    file(SHA256 ${STATIC_BUILD}/${f} b)
    if(NOT a STREQUAL b)
      message(FATAL_ERROR "${f} differs between the shared and the static build: "
                          "the second install would change what the first installed")
    endif()
  endforeach()
endfunction()

if(MODE STREQUAL "install")
  run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  check_find_package("" ${WITH_WRAPPER} ${KIND})
  if(KIND STREQUAL "static")
    check_pkg_config(zeltracking ON static)
    check_minimal_host(ON)
  else()
    check_pkg_config(zeltracking OFF shared)
    check_minimal_host(OFF)
  endif()
  if(NOT EXISTS ${prefix}/share/man/man3/zeltracking.3)
    message(FATAL_ERROR "the zeltracking(3) manual page is not installed")
  endif()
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
    check_debug_file(${libs})
  endif()
elseif(MODE STREQUAL "static")
  # Unix Makefiles with several jobs: each target has its own makefile there,
  # so a step that uses another target's files must depend on that target.
  run("static configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/lib -G "Unix Makefiles"
      ${compilers} -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
      -DZELT_BUILD_TESTS=OFF -DZELT_BUILD_EXAMPLES=OFF -DZELT_BUILD_TOOLS=OFF)
  run("static build" ${CMAKE_COMMAND} --build ${WORK_DIR}/lib --parallel 4)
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
      -DDEF=${SOURCE_DIR}/src/ZELTracking/zeltracking.def
      -P ${SOURCE_DIR}/tests/check_exports.cmake)
  check_find_package("" ON static)
  check_pkg_config(zeltracking ON static)
elseif(MODE STREQUAL "both")
  check_same_shared_files()
  run("shared install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  run("static install" ${CMAKE_COMMAND} --install ${STATIC_BUILD} --prefix ${prefix})
  check_find_package("" ON shared)
  check_find_package(static ON static)
  check_pkg_config(zeltracking OFF shared)
  check_pkg_config(zeltracking-static ON static)
elseif(MODE STREQUAL "subdirectory")
  run("subdirectory configure" ${CMAKE_COMMAND} -S ${SUBDIR_SRC} -B ${WORK_DIR}/build -G ${GENERATOR}
      ${compilers} -DZELT_SOURCE_DIR=${SOURCE_DIR})
  run("subdirectory build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run("subdirectory host" ${WORK_DIR}/build/consumer_c)
  message(STATUS "add_subdirectory host: ${run_err}")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
