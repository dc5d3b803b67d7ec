// The component's mail: the mailer set up from the mail settings, in the order the outside
// mailer component was always configured in, then one send.
#include "component/kelCustomGov.h"
#include "foundation/kelException.h"
#include "platform/mail/Mailer.h"

namespace kel {

void TkelCustomGov::ConfigurarMailer(mail::Mailer& aMailer) {
  const TkelEmailSettings& s = GetEmailSettings();
  aMailer.SetSmtpServer(s.ServidorSmtp);
  aMailer.SetUser(s.Usuario);
  aMailer.SetPassword(s.Senha);
  aMailer.SetSubject(s.Assunto);
  aMailer.SetMessage(s.Mensagem);
  aMailer.SetBlindCopies(s.CCo);
  aMailer.SetCopies(s.CC);
  aMailer.SetSender(s.EmailRemetente);
  aMailer.SetAuthentication(s.Autenticacao);
  aMailer.SetPort(s.Porta);
  aMailer.SetTimeOut(s.TimeOut);
}

bool TkelCustomGov::EnviarEmail(const std::string& aDestinatarios, const rtl::StringList* aAnexos) {
  if (!aAnexos) throw EkelCheckParams("Anexos não foi instanciado");
  mail::Mailer mailer;
  ConfigurarMailer(mailer);
  mailer.Send(aDestinatarios, aAnexos->Text());
  return true;
}

}  // namespace kel
