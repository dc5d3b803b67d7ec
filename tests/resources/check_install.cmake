# `cmake --install` of the build into a scratch prefix lays out one program directory.
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(missing "")
foreach(f kelnfe libkelNFELib.so libkelNFELib.so.0 Esquemas/vm40/Mapping.txt Esquemas/vm40/nfe_v2.00.xsd
          Esquemas/vm30/Mapping.txt Esquemas/vm30/nfe_v1.10.xsd Esquemas/vm40/DPEC/Mapping.txt
          Esquemas/vm40/DPEC/envDPEC_v1.01.xsd Templates/vm40/SP/signature_info.xml
          Templates/vm30/AN/signature_info.xml Templates/vm40/DPEC/signature_info.xml
          Templates/vm40/Conversor/NFeDataSets.xml)
  if(NOT EXISTS "${PREFIX}/${f}")
    list(APPEND missing "${f}")
  endif()
endforeach()
if(EXISTS "${PREFIX}/Templates/vm40/estado")
  list(APPEND missing "(the estado folder must not be installed as it is)")
endif()
file(REMOVE_RECURSE "${PREFIX}")
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "not installed:\n  ${text}")
endif()
