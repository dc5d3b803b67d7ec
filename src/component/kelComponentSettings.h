// The settings objects the component owns: the print driver's, the mailer's, the DANFE's and
// the consumer invoice's (model 65).
// Plain records with the defaults of a new component; one thread per component.
#pragma once

#include <string>

#include "platform/rtl/StringList.h"

namespace kel {

class TkelPrintSettings {
 public:
  std::string DriverDLL;    // file name of the print driver library
  rtl::StringList Params;   // "name=value" lines handed to the driver
};

class TkelEmailSettings {
 public:
  std::string CC;
  std::string CCo;
  std::string Senha;
  std::string ServidorSmtp;
  std::string EmailRemetente;
  std::string Mensagem;
  int Porta = 0;
  std::string Usuario;
  std::string Assunto;
  bool Autenticacao = false;
  std::string EmailDestinatario;
  int TimeOut = 0;
};

class TDanfeSettings {
 public:
  std::string LogotipoEmitente;
  std::string ModeloRetrato;
  std::string FraseContingencia =
      "Danfe em contingência - Impresso em decorrência de problemas técnicos";
  std::string ModeloPaisagem;
  std::string FraseHomologacao = "SEM VALOR FISCAL";
  int QtdeCopias = 1;
  std::string LineDelimiter = "|";
  int InfCplMaxRow = 7;
  int InfCplMaxCol = 68;

  // The model, logo, phrase and copies lines, each ended by CR LF.
  std::string GetParams() const {
    return "ModeloRetrato=" + ModeloRetrato + "\r\nModeloPaisagem=" + ModeloPaisagem +
           "\r\nLogotipoEmitente=" + LogotipoEmitente + "\r\nFraseContingencia=" +
           FraseContingencia + "\r\nFraseHomologacao=" + FraseHomologacao +
           "\r\nQtdeCopias=" + std::to_string(QtdeCopias) + "\r\n";
  }
};

// The keys of the consumer invoice (model 65) in the component's section. CSC and IdCSC are
// secrets as passwords are: never in a message, an exception, a log or a warning.
class TNFCeSettings {
 public:
  std::string CSC;       // the taxpayer's security code of the QR code version 2
  std::string IdCSC;     // its identifier at the state, a number of up to six digits
  int VersaoQRCode = 0;  // 2 or 3; 0 takes the state's version of the addresses file
  std::string ArquivoEnderecos = "nfceEnderecos.ini";
  // Where the notes signed in offline contingency (tpEmis 9) wait to be sent.
  std::string DiretorioContingencia = "ContingenciaNFCe\\";
};

}  // namespace kel
