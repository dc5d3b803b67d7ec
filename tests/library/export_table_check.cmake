# The export table's reader and writer on small tables: an export without arguments, one
# without a result and comments holding ";" and "[" reach the header, the version script and
# the second form intact; a line that declares nothing, or declares what cannot be, stops the
# configuration. SOURCE: the source tree; WORK: a scratch folder.
# With MODE=read it only reads TABLE (the failing cases run that way, each in its own process).
include(${SOURCE}/cmake/KelnfeExports.cmake)
if(MODE STREQUAL "read")
  kelnfe_read_exports(${TABLE} T)
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_in aFile aText)
  file(READ ${aFile} text)
  string(FIND "${text}" "${aText}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${aFile} lacks:\n${aText}\n---- it holds:\n${text}")
  endif()
endfunction()

file(WRITE ${WORK}/good.exports [=[
# a remark of the table only
/* Groups [NFE]; [SCAN] and "quotes". */
kelBSTR Versao();

/* Two lines,
 * one export. */
void Limpar(kelPCWSTR aPasta, int32_t aDias);
int32_t Contar(kelPCWSTR aFiltro, kelBSTR* aLista);
]=])
file(WRITE ${WORK}/header.in "/* head */\n@KELNFE_FIRST_FORM@\n/* middle */\n@KELNFE_SECOND_FORM@\n")
file(WRITE ${WORK}/map.in "V {\n  global:\n@KELNFE_EXPORT_SYMBOLS@\n  local: *;\n};\n")
kelnfe_generate_exports(${WORK}/good.exports ${WORK}/header.in ${WORK}/map.in ${WORK}/out)

expect_in(${WORK}/out/include/kelNFELib.h [=[
/* head */
/* Groups [NFE]; [SCAN] and "quotes". */
KELNFE_API kelBSTR Versao(void);

/* Two lines,
 * one export. */
KELNFE_API void Limpar(kelPCWSTR aPasta, int32_t aDias);
KELNFE_API int32_t Contar(kelPCWSTR aFiltro, kelBSTR* aLista);
/* middle */
KELNFE_API int32_t kelc_Versao(kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_Limpar(kelPCWSTR aPasta, int32_t aDias, kelError* aError);
KELNFE_API int32_t kelc_Contar(kelPCWSTR aFiltro, kelBSTR* aLista, int32_t* aResult,
                               kelError* aError);
]=])
expect_in(${WORK}/out/kelNFELib.map "    kelFreeError;\n    Versao;\n    kelc_Versao;\n    Limpar;\n")
expect_in(${WORK}/out/kelNFELibSecondForm.cpp [=[
KELNFE_API int32_t kelc_Versao(kelBSTR* aResult, kelError* aError) {
  return Guarded(aResult, aError, [&] {
    return Versao();
  });
}
]=])
expect_in(${WORK}/out/kelNFELibSecondForm.cpp [=[
  return Guarded(aError, [&] {
    Limpar(aPasta, aDias);
  });
]=])
# The declarations of the shipped table, wrapped, stay within 100 columns.
kelnfe_generate_exports(${SOURCE}/src/library/kelNFELib.exports ${SOURCE}/include/kelNFELib.h.in
  ${SOURCE}/src/library/kelNFELib.map.in ${WORK}/shipped)
file(STRINGS ${WORK}/shipped/include/kelNFELib.h lines)
foreach(line IN LISTS lines)
  string(LENGTH "${line}" width)
  if(width GREATER 100 AND line MATCHES "KELNFE_API|^ +[a-z]")
    message(FATAL_ERROR "header line over 100 columns: ${line}")
  endif()
endforeach()

# Each bad table, its text (with "%" for ";", which CMake lists split at) and a piece of the
# message it must stop with.
set(bad_cases
  "kelBSTR Sem(kelPCWSTR aX)\n|not a declaration"
  "kelBSTR Dupla(kelPCWSTR aX)%\nvoid Dupla()%\n|declared already"
  "void kelc_Outra()%\n|names a second form"
  "void SysFreeString(kelBSTR aText)%\n|declared already"
  "void Tipo(kelPCWSTR)%\n|needs a type and a name"
  "void Nome(kelPCWSTR aX, int32_t aX)%\n|is taken"
  "kelBSTR Erro(kelPCWSTR aError)%\n|is taken"
  "void Solta()%\n/* a comment after the last export */\n|belongs to no export"
  "# only remarks\n|no export")
set(n 0)
foreach(case IN LISTS bad_cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 table)
  list(GET parts 1 expected)
  string(REPLACE "%" ";" table "${table}")
  file(WRITE ${WORK}/bad${n}.exports "${table}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=read -DSOURCE=${SOURCE}
                          -DTABLE=${WORK}/bad${n}.exports -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "bad table ${n} was read:\n${table}")
  endif()
  # CMake breaks long messages into lines.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "bad table ${n} stopped without \"${expected}\":\n${err}")
  endif()
endforeach()
message(STATUS "export table: the writer's outputs and ${n} bad tables checked")
