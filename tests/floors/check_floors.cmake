# Includes run only down the house: a file includes files of its own folder or of folders on
# lower floors, never of a higher floor nor of another folder on its own floor (so no arrow up
# and no circle between folders). First a small tree with one arrow down and one up, then the
# source tree. SOURCE: the source tree; WORK: a scratch folder.

# Each folder (as a quoted include names it) and its floor, highest first. A folder that is
# not listed here fails the check, so a new one is given its floor.
set(KELNFE_FLOORS
  library=8 component=7 conversion=6 rules=5
  transport=4 data=4 security=4 recipient=4
  foundation=3 danfe=3
  platform/inet=2.3 platform/xml=2.3
  platform/certstore=2.2 platform/dataset=2.2 platform/mail=2.2 platform/netshare=2.2
  platform/runtime=2.1 platform/rtl=2.1)

function(floor_of aFolder aOut)
  foreach(entry ${KELNFE_FLOORS})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    if(name STREQUAL aFolder)
      list(GET pair 1 floor)
      set(${aOut} ${floor} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${aOut} "" PARENT_SCOPE)
endfunction()

# The folder of a file under aRoot (src/X, src/platform/Y, drivers/danfe), or of an include
# path ("X/...", "platform/Y/..."); empty for a bare name, which stays in its own folder.
function(folder_of aPath aOut)
  string(REGEX REPLACE "^(src|drivers)/" "" rest "${aPath}")
  if(rest MATCHES "^platform/([^/]+)/")
    set(${aOut} "platform/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(rest MATCHES "^([^/]+)/")
    set(${aOut} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${aOut} "" PARENT_SCOPE)
  endif()
endfunction()

# The includes of every source file of aRoot's src/ and drivers/ that break the floors, one a
# line ("FILE: includes PATH (floor A to floor B)"), into aOut; the includes read into aCount.
function(check_tree aRoot aOut aCount)
  file(GLOB_RECURSE files RELATIVE ${aRoot} ${aRoot}/src/*.h ${aRoot}/src/*.cpp
       ${aRoot}/drivers/*.h ${aRoot}/drivers/*.cpp)
  set(faults "")
  set(count 0)
  foreach(file ${files})
    folder_of(${file} from)
    floor_of("${from}" fromFloor)
    if(fromFloor STREQUAL "")
      string(APPEND faults "${file}: its folder '${from}' has no floor\n")
      continue()
    endif()
    file(STRINGS ${aRoot}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" path "${line}")
      math(EXPR count "${count} + 1")
      folder_of(${path} to)
      if(to STREQUAL "" OR to STREQUAL from)
        continue()
      endif()
      floor_of("${to}" toFloor)
      if(toFloor STREQUAL "" OR NOT toFloor LESS fromFloor)
        string(APPEND faults "${file}: includes ${path} (floor ${fromFloor} to floor ${toFloor})\n")
      endif()
    endforeach()
  endforeach()
  set(${aOut} "${faults}" PARENT_SCOPE)
  set(${aCount} ${count} PARENT_SCOPE)
endfunction()

# The small tree: data reaches down to the platform and up to the component; two folders of
# one floor include each other.
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/src/data/Down.h "#include \"platform/rtl/Files.h\"\n#include \"Local.h\"\n")
file(WRITE ${WORK}/src/data/Up.cpp "#include \"data/Down.h\"\n  #  include \"component/kelNFe.h\"\n")
file(WRITE ${WORK}/src/transport/Side.h "#include \"security/kelSigner.h\"\n")
file(WRITE ${WORK}/src/platform/rtl/Files.h "// nothing\n")
check_tree(${WORK} faults count)
set(expected "src/data/Up.cpp: includes component/kelNFe.h (floor 4 to floor 7)\n"
             "src/transport/Side.h: includes security/kelSigner.h (floor 4 to floor 4)\n")
string(CONCAT expected ${expected})
if(NOT faults STREQUAL expected OR NOT count EQUAL 5)
  message(FATAL_ERROR "the check of the small tree read ${count} includes and found:\n${faults}"
                      "---- instead of:\n${expected}")
endif()

check_tree(${SOURCE} faults count)
if(count LESS 500)
  message(FATAL_ERROR "only ${count} includes were read from ${SOURCE}")
endif()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes that run up the house or across a floor:\n${faults}")
endif()
message(STATUS "${count} includes, every one down the house")
