# Checks a Windows plug-in module (kv9.dll): its export table holds exactly VSTPluginMain and
# main, undecorated and at one address, and it imports only from system DLLs (the C and C++
# runtimes and winpthread are linked in, so a host needs no runtime of ours).
# Usage: cmake -DMODULE=<kv9.dll> -DOBJDUMP=<objdump of the toolchain> -P CheckWindowsModule.cmake
cmake_policy(VERSION 3.25)
if(NOT MODULE OR NOT OBJDUMP)
  message(FATAL_ERROR "MODULE and OBJDUMP must be given")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")

# Exports: the lines of the name table, "[   n] name", and the address table, "[   n] +base[ m] rva".
set(names "")
set(addresses "")
set(inNames FALSE)
set(inAddresses FALSE)
set(imports "")
foreach(line ${lines})
  if(line MATCHES "^Export Address Table")
    set(inAddresses TRUE)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inAddresses FALSE)
    set(inNames TRUE)
  elseif(line MATCHES "^[ \t]*$")
    set(inNames FALSE)
    set(inAddresses FALSE)
  elseif(inAddresses AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +([0-9a-fA-F]+)")
    list(APPEND addresses ${CMAKE_MATCH_1})
  elseif(inNames AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports ${dll})
  endif()
endforeach()

list(SORT names)
if(NOT names STREQUAL "VSTPluginMain;main")
  message(FATAL_ERROR "export table of ${MODULE} is '${names}', not VSTPluginMain and main")
endif()
list(REMOVE_DUPLICATES addresses)
list(LENGTH addresses distinct)
if(NOT distinct EQUAL 1)
  message(FATAL_ERROR "VSTPluginMain and main are not one function: ${addresses}")
endif()

# DLLs that come with every Windows since XP. msvcrt.dll is the system's own C library, which
# mingw-w64's runtime builds on; libstdc++, libgcc and winpthread are not allowed here.
set(system kernel32.dll user32.dll gdi32.dll comdlg32.dll shell32.dll advapi32.dll ole32.dll
  msvcrt.dll)
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${MODULE}")
endif()
foreach(dll ${imports})
  if(NOT dll IN_LIST system)
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "${MODULE}: exports VSTPluginMain and main at one address; imports ${imports}")
