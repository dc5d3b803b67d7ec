# Lays out the installation data of resources/ into one program directory.
#   cmake -DSOURCE=<resources folder> -DDEST=<program directory> -P LayOutResources.cmake
# Git keeps each file once; the component reads them per manual version and state:
#   Templates/<v>/estado/FILE      -> Templates/<v>/<UF>/FILE for the 27 states and AN
#   Templates/<v>/<UF>/FILE        -> a state's own file, wins over the estado one
#   Templates/signature_info.xml   -> every Templates/<v>/<UF>/ and Templates/vm40/DPEC/
# Everything else is copied as it is. Files are written only when their content changed.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE OR NOT DEST)
  message(FATAL_ERROR "LayOutResources: SOURCE and DEST are required")
endif()

set(KELNFE_UFS AC AL AP AM BA CE DF ES GO MA MT MS MG PA PB PR PE PI RJ RN RS RO RR SC SP SE
               TO AN)

function(kelnfe_put from to)
  get_filename_component(dir "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
endfunction()

# As it is: all but the estado folders (laid out below).
file(GLOB_RECURSE files RELATIVE "${SOURCE}" LIST_DIRECTORIES false "${SOURCE}/*")
foreach(rel IN LISTS files)
  if(rel MATCHES "^Templates/vm[0-9]+/estado/")
    continue()
  endif()
  kelnfe_put("${SOURCE}/${rel}" "${DEST}/${rel}")
endforeach()

set(signature "${SOURCE}/Templates/signature_info.xml")
foreach(version vm30 vm40 vm70)
  set(base "${SOURCE}/Templates/${version}")
  file(GLOB_RECURSE common RELATIVE "${base}/estado" LIST_DIRECTORIES false "${base}/estado/*")
  foreach(uf IN LISTS KELNFE_UFS)
    set(target "${DEST}/Templates/${version}/${uf}")
    file(MAKE_DIRECTORY "${target}")
    foreach(rel IN LISTS common)
      if(NOT EXISTS "${base}/${uf}/${rel}")
        kelnfe_put("${base}/estado/${rel}" "${target}/${rel}")
      endif()
    endforeach()
    if(EXISTS "${signature}" AND NOT EXISTS "${base}/${uf}/signature_info.xml")
      kelnfe_put("${signature}" "${target}/signature_info.xml")
    endif()
  endforeach()
endforeach()
if(EXISTS "${signature}")
  kelnfe_put("${signature}" "${DEST}/Templates/vm40/DPEC/signature_info.xml")
endif()
