# Checks that includes run one way through the layers: every `#include "..."` of a file under
# src/ or tools/ must name its own folder, a top-level header of src/ (Capacities.h), or a folder
# that the table below allows for the file's folder. Tests and benchmarks may include anything.
#
# Usage: cmake -DSOURCE_DIR=<checkout> -P CheckLayers.cmake
#
# The table: one line per folder, "folder: the folders it may include". A folder's subfolders
# belong to it (src/gui/x11 is src/gui, src/platform/posix is src/platform). The names on the
# right are the first part of the include path ("voice" in "voice/Voice.h"). A new folder is one
# new line; a file in a folder without a line fails the check.
set(KV9_LAYERS
  "src/vst3: plugin"
  "src/plugin: editor engine channel voice soundfont midi parameters gui platform vst"
  "src/editor: parameters gui platform vst"
  "src/gui: platform vst"
  "src/engine: channel voice soundfont midi"
  "src/channel: voice soundfont midi"
  "src/voice/kernels:"
  "src/voice: soundfont"
  "src/soundfont: platform"
  "src/midi:"
  "src/parameters:"
  "src/platform:"
  "src/vst:"
  "src:"
  "tools/render: vst"
)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers.cmake needs -DSOURCE_DIR=<checkout>")
endif()

set(folders "")
foreach(line IN LISTS KV9_LAYERS)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${line}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" uses)
  string(REPLACE " " ";" uses "${uses}")
  list(APPEND folders "${folder}")
  set("allowed_${folder}" ${uses})
endforeach()
# Longest folder first, so that a file is judged by the deepest line that holds it.
list(SORT folders COMPARE STRING ORDER DESCENDING)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp"
  "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp")
list(SORT files)

set(failures 0)
foreach(file IN LISTS files)
  set(home "")
  foreach(folder IN LISTS folders)
    string(FIND "${file}" "${folder}/" at)
    if(at EQUAL 0)
      # The line "src:" holds only the files directly in src/, not a folder without a line.
      string(LENGTH "${folder}/" skip)
      string(SUBSTRING "${file}" ${skip} -1 rest)
      if(folder STREQUAL "src" AND rest MATCHES "/")
        break()
      endif()
      set(home "${folder}")
      break()
    endif()
  endforeach()
  if(home STREQUAL "")
    message(SEND_ERROR "${file}: its folder has no line in the layer table of CheckLayers.cmake")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  # The name a file of this folder uses for its own folder ("plugin" for src/plugin/...).
  string(REGEX REPLACE "^src/?" "" own "${home}")
  string(REGEX REPLACE "/.*$" "" own "${own}")

  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(target "${CMAKE_MATCH_1}")
    if(NOT target MATCHES "/")
      continue() # a top-level header of src/, or a file next to the includer (tools/render)
    endif()
    string(REGEX REPLACE "/.*$" "" layer "${target}")
    if(layer STREQUAL own)
      continue()
    endif()
    list(FIND "allowed_${home}" "${layer}" found)
    if(found EQUAL -1)
      message(SEND_ERROR "${file}: includes \"${target}\", but ${home} may not use ${layer}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) against the layer order in ${count} files")
endif()
message(STATUS "Layering holds in ${count} files")
