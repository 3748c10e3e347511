cmake_minimum_required(VERSION 3.25)
# Fails when a file includes a header of a higher layer (see ARCHITECTURE.md).
#   cmake -DSRC=<source dir> -P cmake/CheckIncludes.cmake
# A logic file (<f>/, tests/<f>/) includes only logic headers of its own and
# lower layers; a form file (<f>/ui/, tests/<f>/ui/) also their forms. mmstool
# stands on core and platform only; app/ is included by nobody.

set(layers platform core messaging contacts tasks mainwindow)

# Folders a file of `folder` may include (logic and forms alike).
function(allowed_folders folder out)
  if(folder STREQUAL "app")
    set(${out} ${layers} mmstool app PARENT_SCOPE)
  elseif(folder STREQUAL "mmstool")
    set(${out} platform core mmstool PARENT_SCOPE)
  else()
    list(FIND layers ${folder} rank)
    list(SUBLIST layers 0 ${rank} below)
    set(${out} ${below} ${folder} PARENT_SCOPE)
  endif()
endfunction()

set(violations "")

# check(<folder whose rules apply> <is a form file> <files...>)
function(check folder form)
  allowed_folders(${folder} ok)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      if(NOT inc MATCHES "^([a-z]+)/(ui/)?")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      set(targetForm ${CMAKE_MATCH_2})
      if(NOT target IN_LIST layers AND NOT target STREQUAL "mmstool" AND NOT target STREQUAL "app")
        continue()
      endif()
      if(NOT target IN_LIST ok OR (targetForm AND NOT form))
        file(RELATIVE_PATH rel ${SRC} ${file})
        list(APPEND violations "${rel}: #include \"${inc}\"")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

foreach(folder ${layers} mmstool app)
  foreach(root "${SRC}" "${SRC}/tests")
    file(GLOB logic ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
    file(GLOB forms ${root}/${folder}/ui/*.cpp ${root}/${folder}/ui/*.h)
    if(folder STREQUAL "app")
      check(${folder} "ui/" ${logic})  # the start-up builds the forms
    else()
      check(${folder} "" ${logic})
    endif()
    check(${folder} "ui/" ${forms})
  endforeach()
endforeach()
# The shared test support and the tools stand on the logic layers; the benchmarks,
# like app/, above both programs.
file(GLOB_RECURSE other ${SRC}/tests/support/*.cpp ${SRC}/tests/support/*.h ${SRC}/tests/tools/*.cpp
                         ${SRC}/tools/*.cpp ${SRC}/tools/*.h)
file(GLOB benches ${SRC}/bench/*.cpp)
check(app "ui/" ${benches})
list(FILTER other EXCLUDE REGEX "/main_gui\\.cpp$")
check(mainwindow "" ${other})
file(GLOB gui_main ${SRC}/tests/support/main_gui.cpp)
check(core "ui/" ${gui_main})

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that run against the layers:\n  ${text}")
endif()
message(STATUS "Includes follow the layers.")
