# The 4.00 dataset template is the generator's output: written again from the shipped schemas,
# the TXT layout and the 2.00 labels, it gives the shipped file byte for byte.
#   cmake -DPYTHON=python3 -DSOURCE=<source tree> -DWORK=<scratch folder> -P check_template400.cmake
cmake_minimum_required(VERSION 3.25)
set(shipped "${SOURCE}/resources/Templates/vm70/Conversor/NFeDataSets.xml")
set(written "${WORK}/NFeDataSets.xml")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND "${PYTHON}" "${SOURCE}/tools/template400/generate_template.py"
          --xsd-dir "${SOURCE}/resources/Esquemas/vm70"
          --txt "${SOURCE}/tools/template400/txt-layout-4.00.md"
          --labels-from "${SOURCE}/resources/Templates/vm40/Conversor/NFeDataSets.xml"
          --out "${written}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (${rc}): ${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${shipped}" "${written}"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${shipped} is not what the generator writes (${written}): run\n"
          "  tools/template400/generate_template.py --xsd-dir resources/Esquemas/vm70 "
          "--txt tools/template400/txt-layout-4.00.md "
          "--labels-from resources/Templates/vm40/Conversor/NFeDataSets.xml "
          "--out resources/Templates/vm70/Conversor/NFeDataSets.xml\nand review the change")
endif()
message(STATUS "${shipped}: as the generator writes it")
