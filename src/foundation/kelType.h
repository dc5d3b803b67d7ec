// Enumerations the whole library shares.
#pragma once

namespace kel {

enum class TAmbienteKind { akProducao, akHomologacao };
enum class TLayoutConvKind { lkTXTDic, lkTXTDataSet, lkTXTRec };
enum class TLogFilter {
  lfXml, lfNFe, lfEnvLot, lfRec, lfPedRec, lfProRec, lfDen, lfPedCan, lfCan,
  lfPedInu, lfInu, lfPedSit, lfSit, lfPedSta, lfSta, lfCustom
};
// The ordinal is the certificate store location number.
enum class TCertificadoKind { ckMemory, ckLocalMachine, ckFile, ckActiveDiretory, ckSmartCard };
enum class TParamConsDPEC { pcChaveNFe, pcRegDpec };
enum class TTipoRegraKind { rkHalden, rkSefaz };

}  // namespace kel
