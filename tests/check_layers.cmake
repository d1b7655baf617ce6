# The library's layer rule: a file under SRC includes headers of its own
# folder and of the folders below it, never of one above it, and every
# include of a library header names its folder. The order, top to bottom
# (SRC/README.md draws it):
#     entry, process, instance, {tracking, motion, geometry}, SVD, support
# The three folders of one level do not include each other, except that
# tracking includes geometry. Only the public header "koram_track_fs.h" is
# included without a folder.
# Arguments: -DSRC=<the SRC folder>
#            or -DSELF_TEST=<scratch folder>: checks that the rule catches
#            each kind of fault in small trees written there.

set(layer_entry 0)
set(layer_process 1)
set(layer_instance 2)
set(layer_tracking 3)
set(layer_motion 3)
set(layer_geometry 3)
set(layer_SVD 4)
set(layer_support 5)

# Appends one line per broken include of the tree under `root` to `out_var`.
function(check_tree root out_var)
  set(faults)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${root}/${folder})
      continue()
    endif()
    if(NOT DEFINED layer_${folder})
      list(APPEND faults "${folder}/: a folder without a layer (add it to check_layers.cmake)")
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${root}
         ${root}/${folder}/*.h ${root}/${folder}/*.cpp ${root}/${folder}/*.inc)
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
        if(to STREQUAL folder)
          continue()
        endif()
        if(NOT DEFINED layer_${to})
          list(APPEND faults "${f}: \"${inc}\" is in no layer")
        elseif(layer_${to} LESS layer_${folder})
          list(APPEND faults "${f}: \"${inc}\" is a layer above ${folder}/")
        elseif(layer_${to} EQUAL layer_${folder}
               AND NOT (folder STREQUAL "tracking" AND to STREQUAL "geometry"))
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
  set(n 0)
  foreach(c IN LISTS cases)
    string(REPLACE "|" ";" parts "${c}")
    list(GET parts 0 file)
    list(GET parts 1 inc)
    list(GET parts 2 want)
    math(EXPR n "${n} + 1")
    set(root ${SELF_TEST}/case${n})
    file(REMOVE_RECURSE ${root})
    file(WRITE ${root}/${file} "// case ${n}\n#include <cstdint>\n  #include \"${inc}\"\n")
    check_tree(${root} faults)
    if(want STREQUAL "ok" AND faults)
      message(FATAL_ERROR "${file} including ${inc} was refused: ${faults}")
    elseif(want STREQUAL "refused" AND NOT faults)
      message(FATAL_ERROR "${file} including ${inc} was let through")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${SELF_TEST})
  message(STATUS "the layer rule refuses what it must (${n} cases)")
  return()
endif()

if(NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "no SRC folder: ${SRC}")
endif()
check_tree(${SRC} faults)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the layer order:\n  ${text}")
endif()
message(STATUS "every include of ${SRC} keeps the layer order")
