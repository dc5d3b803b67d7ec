cmake_policy(SET CMP0057 NEW)
# Fails when the shared library's dynamic symbol table holds anything beyond the export table,
# the OLE-string functions and the type information of the exception classes.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(allowed SysAllocStringLen SysFreeString SysStringLen StatusDoServico EnviarNF ConsultarRecibo
  CancelarNF ConsultarNF InutilizarNF ConsultarCadastro AssinarNota CalculaChaveNFe
  ConverterLoteParaXml GerarNotasAleatorias VisualizarDanfe PreverDanfe ImprimirDanfe
  EditarModeloDanfe ExportarDanfe EmailDanfe ListarLogs LerLog VisualizarDanfeLog
  ObterCertificados RemoverCertificado GetVencimentoCertificado RemoverAcentos ImportarCertificado
  GerarXMLEnvioDestinatario EnviarNotaDestinatario EnviarNotaDestinatarioAnexos
  GerarXMLCancelamentoDestinatario EnviarNotaCanceladaDestinatario ValidarArquivoXmlDestinatario
  AssinarDPEC EnviarDPEC ConsultarDPEC VisualizarDanfeDPEC ImprimirDanfeDPEC EditarModeloDanfeDPEC
  ExportarDanfeDPEC kelFreeError kelc_StatusDoServico kelc_EnviarNF kelc_ConsultarRecibo
  kelc_CancelarNF kelc_ConsultarNF kelc_InutilizarNF kelc_ConsultarCadastro kelc_AssinarNota
  kelc_CalculaChaveNFe kelc_ConverterLoteParaXml kelc_GerarNotasAleatorias kelc_VisualizarDanfe
  kelc_PreverDanfe kelc_ImprimirDanfe kelc_EditarModeloDanfe kelc_ExportarDanfe kelc_EmailDanfe
  kelc_ListarLogs kelc_LerLog kelc_VisualizarDanfeLog kelc_ObterCertificados
  kelc_RemoverCertificado kelc_GetVencimentoCertificado kelc_RemoverAcentos
  kelc_ImportarCertificado kelc_GerarXMLEnvioDestinatario kelc_EnviarNotaDestinatario
  kelc_EnviarNotaDestinatarioAnexos kelc_GerarXMLCancelamentoDestinatario
  kelc_EnviarNotaCanceladaDestinatario kelc_ValidarArquivoXmlDestinatario kelc_AssinarDPEC
  kelc_EnviarDPEC kelc_ConsultarDPEC kelc_VisualizarDanfeDPEC kelc_ImprimirDanfeDPEC
  kelc_EditarModeloDanfeDPEC kelc_ExportarDanfeDPEC)
set(bad "")
set(typeinfo 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" sym "${line}")
  string(REGEX REPLACE "@.*$" "" sym "${sym}")
  if(sym MATCHES "^KELNFELIB_")
    continue()
  elseif(sym MATCHES "^_ZT[IS]N3kel[0-9]+E")
    math(EXPR typeinfo "${typeinfo} + 1")
  elseif(NOT sym IN_LIST allowed)
    list(APPEND bad "${sym}")
  endif()
endforeach()
foreach(sym IN LISTS allowed)
  if(NOT out MATCHES " ${sym}(@|\n)")
    message(FATAL_ERROR "export missing: ${sym}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "unexpected dynamic symbols: ${bad}")
endif()
if(typeinfo LESS 80)
  message(FATAL_ERROR "exception type information missing (${typeinfo} symbols)")
endif()
message(STATUS "dynamic symbols pinned; ${typeinfo} exception type-info symbols")
