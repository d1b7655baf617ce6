# The layer rule of a source tree: a file includes headers of its own
# folder and of the folders below it, never of one above it, and every
# include of one of the tree's headers names its folder. Two trees keep it:
#   RULES=library (the default), SRC/README.md draws the order:
#     entry, process, instance, {tracking, motion, geometry}, SVD, support
#     (the three folders of one level do not include each other, except
#     that tracking includes geometry; the public header "koram_track_fs.h"
#     is included without a folder);
#   RULES=tools, tools/README.md draws the order:
#     cli, {serve, follow, domesim}, onvif, net, {diagnose, sim}, common
#     (the library only through include/: "koram_track_fs.h" and "zelt/...").
# A folder without sources (man/, say) is not a layer.
# Arguments: -DSRC=<the tree> [-DRULES=library|tools]
#            or -DSELF_TEST=<scratch folder>: checks that the rule catches
#            each kind of fault in small trees written there.

cmake_policy(SET CMP0057 NEW)
set(all_layers entry process instance tracking motion geometry SVD support
               cli serve follow domesim onvif net diagnose sim common)
macro(use_rules rules)
  foreach(l IN ITEMS ${all_layers})
    unset(layer_${l})
  endforeach()
  if("${rules}" STREQUAL "library")
    set(layer_entry 0)
    set(layer_process 1)
    set(layer_instance 2)
    set(layer_tracking 3)
    set(layer_motion 3)
    set(layer_geometry 3)
    set(layer_SVD 4)
    set(layer_support 5)
    set(sideways "tracking>geometry")
    set(public_folders)
  elseif("${rules}" STREQUAL "tools")
    set(layer_cli 0)
    set(layer_serve 1)
    set(layer_follow 1)
    set(layer_domesim 1)
    set(layer_onvif 2)
    set(layer_net 3)
    set(layer_diagnose 4)
    set(layer_sim 4)
    set(layer_common 5)
    set(sideways)
    set(public_folders zelt)
  else()
    message(FATAL_ERROR "RULES is library or tools, not ${rules}")
  endif()
endmacro()
if(NOT DEFINED RULES)
  set(RULES library)
endif()
use_rules(${RULES})

# Appends one line per broken include of the tree under `root` to `out_var`.
function(check_tree root out_var)
  set(faults)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${root}/${folder})
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${root}
         ${root}/${folder}/*.h ${root}/${folder}/*.hpp ${root}/${folder}/*.cpp ${root}/${folder}/*.inc)
    if(NOT files)
      continue()
    endif()
    if(NOT DEFINED layer_${folder})
      list(APPEND faults "${folder}/: a folder without a layer (add it to check_layers.cmake)")
      continue()
    endif()
    foreach(f IN LISTS files)
      file(STRINGS ${root}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
        if(inc STREQUAL "koram_track_fs.h")
          continue()
        endif()
        if(NOT inc MATCHES "^([A-Za-z0-9_]+)/")
          list(APPEND faults "${f}: \"${inc}\" does not name its folder")
          continue()
        endif()
        set(to ${CMAKE_MATCH_1})
        if(to STREQUAL folder OR to IN_LIST public_folders)
          continue()
        endif()
        if(NOT DEFINED layer_${to})
          list(APPEND faults "${f}: \"${inc}\" is in no layer")
        elseif(layer_${to} LESS layer_${folder})
          list(APPEND faults "${f}: \"${inc}\" is a layer above ${folder}/")
        elseif(layer_${to} EQUAL layer_${folder} AND NOT "${folder}>${to}" IN_LIST sideways)
          list(APPEND faults "${f}: \"${inc}\" is beside ${folder}/, not below it")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out_var} "${faults}" PARENT_SCOPE)
endfunction()

if(DEFINED SELF_TEST)
  # Each case: a file, what it includes, whether the rule must refuse it.
  set(cases
      "support/a.h|support/b.h|ok"
      "tracking/a.cpp|geometry/fisheye.h|ok"
      "entry/a.cpp|support/common.h|ok"
      "geometry/a.cpp|koram_track_fs.h|ok"
      "support/a.h|SVD/svd.h|refused"
      "geometry/a.cpp|tracking/track_ctrl.h|refused"
      "motion/a.cpp|geometry/fisheye.h|refused"
      "instance/a.cpp|process/process_frame.h|refused"
      "process/a.cpp|common.h|refused"
      "newlayer/a.cpp|support/common.h|refused")
  set(tool_cases
      "cli/a.cpp|common/json.h|ok"
      "serve/a.cpp|zelt/zelt.hpp|ok"
      "follow/a.cpp|onvif/client.h|ok"
      "common/a.h|sim/sim.h|refused"
      "sim/a.cpp|diagnose/diagnose.h|refused"
      "serve/a.cpp|instance/defaults.h|refused"
      "onvif/a.cpp|follow/loop.h|refused"
      "domesim/a.cpp|net/http_server.h|ok"
      "net/a.cpp|serve/routes.h|refused")
  set(n 0)
  set(all_cases)
  foreach(c IN LISTS cases)
    list(APPEND all_cases "library|${c}")
  endforeach()
  foreach(c IN LISTS tool_cases)
    list(APPEND all_cases "tools|${c}")
  endforeach()
  foreach(c IN LISTS all_cases)
    string(REPLACE "|" ";" parts "${c}")
    list(GET parts 0 rules)
    list(GET parts 1 file)
    list(GET parts 2 inc)
    list(GET parts 3 want)
    use_rules(${rules})
    math(EXPR n "${n} + 1")
    set(root ${SELF_TEST}/case${n})
    file(REMOVE_RECURSE ${root})
    file(WRITE ${root}/${file} "// case ${n}\n#include <cstdint>\n  #include \"${inc}\"\n")
    check_tree(${root} faults)
    if(want STREQUAL "ok" AND faults)
      message(FATAL_ERROR "${rules}: ${file} including ${inc} was refused: ${faults}")
    elseif(want STREQUAL "refused" AND NOT faults)
      message(FATAL_ERROR "${rules}: ${file} including ${inc} was let through")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${SELF_TEST})
  message(STATUS "the layer rule refuses what it must (${n} cases)")
  return()
endif()

if(NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "no source folder: ${SRC}")
endif()
check_tree(${SRC} faults)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the layer order:\n  ${text}")
endif()
message(STATUS "every include of ${SRC} keeps the layer order")
