#!/usr/bin/env bash
# The main job: the life of a lot of invoices through the command-line program `kelnfe`,
# against the local test authority (mutual TLS) with a test certificate made here.
#
#   scripts/main-job.sh [--leiaute 4.00|2.00] [--lote FILE] [--notas N] [--pasta DIR] [--bin DIR]
#                       [--instalado DIR] [--cancelar] [--espera-recibo S] [--chaves DIR]
#
#   --leiaute V     the layout of the invoices: 4.00 under manual 7.0 (the default), or 2.00
#                   under manual 4.0
#   --lote FILE     a lot in the authority's TXT layout of that version (default
#                   resources/Exemplos/lote-tres-notas-4.00.txt, lote-tres-notas.txt for 2.00)
#   --notas N       send only the first N invoices of the lot (default all of them)
#   --pasta DIR     the work folder, emptied and made again (default build/$PRESET/main-job)
#   --bin DIR       the built programs and their laid-out data (default build/$PRESET/bin)
#   --instalado DIR run the kelnfe of an installed program directory (make install) as it is
#   --cancelar      at the end, cancel the first invoice and mail its cancellation file (always
#                   done for layout 4.00, after a correction letter of that invoice)
#   --espera-recibo S  seconds to wait before asking again for a lot still in processing
#                   (default 1; decimals allowed, the tests wait less)
#   --chaves DIR    take the PKI's RSA keys (root.key, issuer.key, server.key) from DIR instead
#                   of making them; the certificates are still made here
#
# Everything it writes stays in the work folder: the test PKI, the certificate store, the
# configuration and servers file, the logs, the buyer's files, the DANFE PDFs and the mail the
# SMTP test server received. With --instalado the program reads its own folder's data, and the
# certificate goes into the user's own store (the user's exception log, if any, into the user's
# state folder). The last lines it prints are the summary: the paths it wrote and the time of
# each step.
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${PRESET:-release}
notas=""
leiaute=4.00
lote_txt=""
work=""
pasta_given=0
bin=""
instalado=""
cancelar=0
espera_recibo=1
chaves=""

usage() { sed -n '5,20p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --leiaute) [ $# -ge 2 ] || usage; leiaute=$2; shift 2 ;;
    --lote) [ $# -ge 2 ] || usage; lote_txt=$2; shift 2 ;;
    --notas) [ $# -ge 2 ] || usage; notas=$2; shift 2 ;;
    --pasta) [ $# -ge 2 ] || usage; work=$2; pasta_given=1; shift 2 ;;
    --bin) [ $# -ge 2 ] || usage; bin=$2; shift 2 ;;
    --instalado) [ $# -ge 2 ] || usage; instalado=$2; shift 2 ;;
    --cancelar) cancelar=1; shift ;;
    --espera-recibo) [ $# -ge 2 ] || usage; espera_recibo=$2; shift 2 ;;
    --chaves) [ $# -ge 2 ] || usage; chaves=$2; shift 2 ;;
    -h|--help) usage ;;
    *) echo "main job: unknown argument '$1'" >&2; usage ;;
  esac
done
# Layout 4.00 is manual 7.0's, 2.00 manual 4.0's.
case $leiaute in
  4.00) versao_manual=7.0; lote_padrao=lote-tres-notas-4.00.txt ;;
  2.00) versao_manual=4.0; lote_padrao=lote-tres-notas.txt ;;
  *) echo "main job: --leiaute takes 4.00 or 2.00, not '$leiaute'" >&2; exit 2 ;;
esac
lote_txt=${lote_txt:-$root/resources/Exemplos/$lote_padrao}
# The life of a 4.00 invoice holds a correction letter and its cancellation (events).
[ "$leiaute" = 2.00 ] || cancelar=1
[ -f "$lote_txt" ] || { echo "main job: no lot file $lote_txt" >&2; exit 2; }
lote_txt=$(cd "$(dirname "$lote_txt")" && pwd)/$(basename "$lote_txt")
# An invoice of the TXT layout begins at its A record.
notas_lote=$(grep -c '^A|' "$lote_txt" || true)
[ "$notas_lote" -gt 0 ] || { echo "main job: $lote_txt holds no invoice (no A record)" >&2; exit 2; }
notas=${notas:-$notas_lote}
if ! [[ $notas =~ ^[1-9][0-9]*$ ]] || [ "$notas" -gt "$notas_lote" ]; then
  echo "main job: --notas takes 1 to $notas_lote (the invoices of $lote_txt), not '$notas'" >&2
  exit 2
fi
if ! [[ $espera_recibo =~ ^[0-9]{1,3}(\.[0-9]{1,3})?$ ]]; then
  echo "main job: --espera-recibo takes seconds (1, 0.05), not '$espera_recibo'" >&2
  exit 2
fi
if [ -n "$chaves" ]; then
  for k in root issuer server; do
    [ -r "$chaves/$k.key" ] || { echo "main job: --chaves $chaves holds no readable $k.key" >&2; exit 2; }
  done
  chaves=$(cd "$chaves" && pwd)
fi
bin=${bin:-$root/build/$preset/bin}
work=${work:-$root/build/$preset/main-job}
bin=$(cd "$bin" 2>/dev/null && pwd) || { echo "main job: no build folder $bin (run make build)" >&2; exit 1; }

kelnfe=$bin/kelnfe
# The program directory kelnfe reads its templates, schemas and default files from.
program_dir=$bin
if [ -n "$instalado" ]; then
  program_dir=$(cd "$instalado" 2>/dev/null && pwd) ||
    { echo "main job: no installed program directory $instalado (run make install)" >&2; exit 2; }
  kelnfe=$program_dir/kelnfe
fi
authority_program=$bin/kelnfe_test_authority
for f in "$kelnfe" "$authority_program"; do
  [ -x "$f" ] || { echo "main job: $f is missing (run make build, or make install for --instalado)" >&2; exit 1; }
done
smtp_server=$root/tests/support/smtp_test_server.py
python=/usr/bin/python3
[ -r "$smtp_server" ] || { echo "main job: $smtp_server is missing" >&2; exit 1; }
# Found without being imported: the import is the server's, started later.
"$python" -c 'import importlib.util, sys; sys.exit(importlib.util.find_spec("aiosmtpd") is None)' 2>/dev/null ||
  { echo "main job: needs $python with aiosmtpd (scripts/install-deps.sh installs python3-aiosmtpd)" >&2; exit 1; }
for tool in openssl xmllint awk; do
  command -v "$tool" > /dev/null ||
    { echo "main job: needs $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

# The work folder is made again on each run. The default one, in the build tree, is the job's;
# a folder given with --pasta is emptied only when an earlier run made it (it holds the mark
# file) or it is empty: a mistyped --pasta never removes someone's files.
mark=.kelnfe-main-job
if [ "$pasta_given" = 1 ] && [ -e "$work" ] && [ ! -e "$work/$mark" ] &&
   [ -n "$(ls -A -- "$work" 2>/dev/null || echo x)" ]; then
  echo "main job: $work is not a work folder of this job (no $mark in it); choose another --pasta" >&2
  exit 2
fi
rm -rf -- "$work"
mkdir -p -- "$work"
work=$(cd "$work" && pwd)
: > "$work/$mark"

# --- Steps: each runs with its name, its time is kept for the summary ---------------------

step_names=()
step_ms=()
current_step=""
job_start=$(date +%s%N)

step_log=""  # a file of the running step worth showing when it fails

# step NAME FUNCTION: runs FUNCTION and records its time. It is not called in a condition,
# so that errexit holds inside FUNCTION: the first failing command ends the job, and the
# exit trap names the step.
step() {
  current_step=$1
  step_log=""
  local t0 t1
  t0=$(date +%s%N)
  echo "== $1"
  "$2"
  t1=$(date +%s%N)
  step_names+=("$1")
  step_ms+=($(( (t1 - t0) / 1000000 )))
  current_step=""
}

# kel ARGS...: kelnfe with the job's configuration.
kel() {
  "$kelnfe" --config "$config" "$@"
}

# --- Stopping the authority on every way out --------------------------------------------------

authority_pid=""
smtp_pid=""
cleanup() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "$current_step" ]; then
    [ -n "$step_log" ] && [ -s "$step_log" ] && cat "$step_log" >&2
    echo "main job: step '$current_step' failed (exit status $rc)" >&2
  fi
  if [ -n "$authority_pid" ]; then
    kill -TERM "$authority_pid" 2>/dev/null || true
    wait "$authority_pid" 2>/dev/null || true
    authority_pid=""
  fi
  if [ -n "$smtp_pid" ]; then
    [ -z "${smtp_in:-}" ] || exec {smtp_in}>&-
    kill -TERM "$smtp_pid" 2>/dev/null || true
    wait "$smtp_pid" 2>/dev/null || true
    smtp_pid=""
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The test PKI, made with openssl ---------------------------------------------------------

pki=$work/pki
cnpj=12345678000195
issuer_cn="EMPRESA TESTE LTDA:$cnpj"
# The subject as the certificate store renders it (most specific attribute first): the
# configuration names the certificate by it.
issuer_subject="CN=$issuer_cn, OU=RFB e-CNPJ A1, OU=Secretaria da Receita Federal do Brasil - RFB, O=ICP-Brasil, C=BR"

make_pki() {
  mkdir -p "$pki"
  step_log=$pki/openssl.log
  (
    umask 077
    cd "$pki"
    cat > ext.cnf <<'EOF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[issuer]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
    # The three RSA-2048 keys are the slow part: made side by side, or taken as given.
    local k pids=()
    for k in root issuer server; do
      if [ -n "$chaves" ]; then
        cp -- "$chaves/$k.key" "$k.key"
        continue
      fi
      openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$k.key" 2>>openssl.log &
      pids+=($!)
    done
    for k in "${pids[@]}"; do wait "$k"; done
    openssl req -x509 -new -key root.key -sha256 -days 3650 -config ext.cnf -extensions ca \
      -subj "/C=BR/O=kelNFe Test/CN=kelNFe Test Root CA" -out root.pem 2>>openssl.log
    issue() {  # issue NAME SUBJECT EXTENSIONS: signed by the root in one step, random serial
      openssl req -new -key "$1.key" -config ext.cnf -subj "$2" -x509 -CA root.pem -CAkey root.key \
        -sha256 -days 365 -extensions "$3" -out "$1.pem" 2>>openssl.log
    }
    # The server's certificate is made beside the issuer's and its PKCS#12 file.
    issue server "/CN=localhost" server &
    local server_pid=$!
    issue issuer "/C=BR/O=ICP-Brasil/OU=Secretaria da Receita Federal do Brasil - RFB/OU=RFB e-CNPJ A1/CN=$issuer_cn" issuer
    # The A1 certificate as a company receives it: key, certificate and chain in a PKCS#12
    # file. Its password is made for this run and handed over in the environment only.
    openssl pkcs12 -export -inkey issuer.key -in issuer.pem -certfile root.pem \
      -name "EMPRESA TESTE LTDA" -out issuer.pfx -passout env:KELNFE_SENHA_PFX 2>>openssl.log
    wait "$server_pid"
  )
  # The library trusts the authority through OpenSSL's default paths: point them at the root.
  export SSL_CERT_FILE=$pki/root.pem
}

# --- The authority on a free port ------------------------------------------------------------

start_authority() {
  # A coprocess: its standard input stays open while this script lives, and the authority
  # stops when it closes, should the script die without running its trap. Every lot is in
  # processing (105) at its first receipt query, as real lots often are, so the retry runs.
  # The certificate's password is the import's alone: the authority's environment goes without
  # it (it would sit in /proc/PID/environ for the whole job).
  # It does not hold the SMTP server's pipe open (launched before it).
  coproc AUTHORITY { [ -z "${smtp_in:-}" ] || exec {smtp_in}>&-; exec env -u KELNFE_SENHA_PFX "$authority_program" --cert "$pki/server.pem" --key "$pki/server.key" \
    --client-ca "$pki/root.pem" --port 0 --pending 1 2>"$work/authority.log"; }
  authority_pid=$AUTHORITY_PID
  step_log=$work/authority.log
  local word="" port=""
  if ! read -r -t 10 word port <&"${AUTHORITY[0]}" || [ "$word" != PORT ] ||
     ! [[ $port =~ ^[0-9]+$ ]]; then
    echo "the authority did not report its port" >&2
    return 1
  fi
  authority_url="https://127.0.0.1:$port"
  echo "authority $authority_url (pid $authority_pid)"
}

# --- The SMTP test server on a free port -------------------------------------------------------

mail_out=$work/Correio
# The server is launched before the PKI is made (Python's start-up runs beside openssl); its
# step waits for the port it reports.
launch_smtp() {
  mkdir -p "$mail_out"
  # It stops when its standard input closes: a pipe whose writing end only this script holds
  # (bash keeps one coprocess, the authority's).
  mkfifo "$work/smtp.in"
  "$python" "$smtp_server" --out "$mail_out" < "$work/smtp.in" > "$work/smtp.port" 2>"$work/smtp.log" &
  smtp_pid=$!
  exec {smtp_in}> "$work/smtp.in"
  rm -f "$work/smtp.in"
}
start_smtp() {
  step_log=$work/smtp.log
  local word="" port="" try
  for try in $(seq 100); do
    read -r word port < "$work/smtp.port" 2>/dev/null || true
    [ "$word" = PORT ] && break
    kill -0 "$smtp_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$word" != PORT ] || ! [[ $port =~ ^[0-9]+$ ]]; then
    echo "the SMTP test server did not report its port" >&2
    return 1
  fi
  smtp_port=$port
  echo "SMTP test server 127.0.0.1:$port (pid $smtp_pid)"
}

# --- The configuration and the servers file --------------------------------------------------

config=$work/nfeConfig.ini
servers=$work/nfeServidoresHom.ini

write_config() {
  {
    echo "; Endereços do ambiente de homologação: a autoridade de teste em $authority_url."
    echo "[SP]"
    local service
    for service in NfeStatusServico NfeRecepcao NfeRetRecepcao NfeCancelamento \
                   NfeInutilizacao NfeConsulta CadConsulta; do
      echo "$service=$authority_url/ws/$service.asmx"
      echo "${service}2=$authority_url/ws/${service}2.asmx"
    done
    # Layout 4.00: model 55's keys, and model 65's with "_65".
    for service in NFeStatusServico4 NFeAutorizacao4 NFeRetAutorizacao4 NFeConsultaProtocolo4 \
                   NFeInutilizacao4 NFeRecepcaoEvento4 CadConsultaCadastro4; do
      echo "$service=$authority_url/ws/$service.asmx"
      echo "${service}_65=$authority_url/ws/${service}.asmx"
    done
  } > "$servers"
  # An installation's own templates and schemas are the defaults: the keys name them only for
  # the build's folder.
  local pastas=""
  [ -n "$instalado" ] || pastas="DiretorioTemplates=$bin/Templates/
DiretorioEsquemas=$bin/Esquemas/"
  cat > "$config" <<EOF
; Configuração do trabalho principal: homologação em SP contra a autoridade de teste.
[NFE]
Repositorio=CURRENT_USER_STORE
NomeCertificado=$issuer_subject
CNPJ=$cnpj
UF=SP
Ambiente=2
VersaoManual=$versao_manual
ValidarEsquema=1
ConexaoSegura=1
TimeOut=30000
$pastas
ArquivoServidoresHom=$servers
DiretorioLog=$work/Log/
DiretorioXmlDestinatario=$work/XmlDestinatario/
AnexarDanfePDF=1

[MAIL]
Servidor=127.0.0.1
Porta=$smtp_port
EmailRemetente=nfe@empresateste.com.br
EmailDestinatario=$buyer_mail
Assunto=NF-e de EMPRESA TESTE LTDA
Mensagem=Segue a NF-e em anexo.
TimeOut=30000
EOF
}

# --- The certificate, imported into the job's own stores -------------------------------------

import_certificate() {
  "$kelnfe" certificado importar "$pki/issuer.pfx" > "$work/importar.txt"
}

# --- The life of the lot ---------------------------------------------------------------------

# xpath FILE EXPR: the string value of EXPR in the XML file (elements matched by local name,
# the answers being in the NF-e namespace).
xpath() {
  xmllint --xpath "string($2)" "$1" 2>/dev/null || true
}
el() { echo "*[local-name()='$1']"; }

# expect_cstat FILE ROOT CODE...: the answer's status is one of CODE, or the step fails with it.
expect_cstat() {
  local file=$1 root=$2 got
  shift 2
  got=$(xpath "$file" "//$(el "$root")/$(el cStat)")
  local code
  for code in "$@"; do [ "$got" = "$code" ] && return 0; done
  echo "$root answered cStat '$got' ($(xpath "$file" "//$(el "$root")/$(el xMotivo)")), expected $*" >&2
  return 1
}

# The first N invoices of the example lot (an invoice begins at its A record), with the
# header's count made to match.
lote=$work/lote.txt
cut_lot() {
  awk -v n="$notas" '
    /^NOTA ?FISCAL\|/ { print "NOTAFISCAL|" n "|"; next }
    /^A\|/ { seen++ }
    seen <= n { print }' "$lote_txt" > "$lote"
}

keys=()
convert_lot() {
  cut_lot
  kel converter "$lote" > "$work/lote.xml"
  # A key with an alphanumeric CNPJ (layout 4.00) carries letters.
  mapfile -t keys < <(grep -o '<infNFe Id="NFe[0-9A-Z]\{44\}"' "$work/lote.xml" | grep -o '[0-9A-Z]\{44\}')
  [ "${#keys[@]}" -eq "$notas" ] ||
    { echo "the lot holds ${#keys[@]} invoices with a key, not $notas" >&2; return 1; }
}

sign_lot() {
  kel assinar "$work/lote.xml" > "$work/lote-assinado.xml"
  local count
  count=$(grep -o '<Signature[ >]' "$work/lote-assinado.xml" | wc -l)
  [ "$count" -eq "$notas" ] || { echo "$count signatures for $notas invoices" >&2; return 1; }
}

query_status() {
  kel status > "$work/status.xml"
  expect_cstat "$work/status.xml" retConsStatServ 107
}

numero_lote=1
recibo=""
send_lot() {
  kel enviar "$work/lote-assinado.xml" --lote "$numero_lote" > "$work/envio.xml"
  expect_cstat "$work/envio.xml" retEnviNFe 103
  recibo=$(xpath "$work/envio.xml" "//$(el infRec)/$(el nRec)")
  [[ $recibo =~ ^[0-9]{15}$ ]] || { echo "no receipt number in the answer: '$recibo'" >&2; return 1; }
}

# Each invoice's protocol: "KEY cStat nProt" lines.
protocolos=()
query_receipt() {
  # A lot still being processed (105) is asked for again, as the authority's tMed suggests.
  local try again="in a second"
  [ "$espera_recibo" = 1 ] || again="after $espera_recibo s"
  for try in 1 2 3 4 5 6 7 8 9 10; do
    kel recibo "$recibo" > "$work/recibo.xml"
    [ "$(xpath "$work/recibo.xml" "//$(el retConsReciNFe)/$(el cStat)")" = 105 ] || break
    echo "receipt $recibo: 105 (lot in processing), asked again $again"
    sleep "$espera_recibo"
  done
  expect_cstat "$work/recibo.xml" retConsReciNFe 104
  local key prot cstat refused=0
  for key in "${keys[@]}"; do
    prot="//$(el protNFe)/$(el infProt)[$(el chNFe)='$key']"
    cstat=$(xpath "$work/recibo.xml" "$prot/$(el cStat)")
    protocolos+=("$key ${cstat:-none} $(xpath "$work/recibo.xml" "$prot/$(el nProt)")")
    if [ "$cstat" != 100 ]; then
      echo "invoice $key: cStat '${cstat:-none}' ($(xpath "$work/recibo.xml" "$prot/$(el xMotivo)"))" >&2
      refused=1
    fi
  done
  [ "$refused" -eq 0 ]
}

# The log of a kind whose name holds TEXT: its full name (one, or the step fails).
log_of() {
  local found
  mapfile -t found < <(kel logs listar --filtro "$1" --padrao "$2")
  [ "${#found[@]}" -eq 1 ] || { echo "${#found[@]} $1 logs for '$2'" >&2; return 1; }
  echo "${found[0]}"
}

# The receipt's answer log that holds the processed lot (104): a lot asked for again while in
# processing (105) leaves one answer log per query.
processed_receipt_log() {
  local found name
  mapfile -t found < <(kel logs listar --filtro pro-rec --padrao "$recibo")
  for name in "${found[@]}"; do
    # read whole before the match: grep -q's early exit must not fail kel under pipefail
    if grep -q '<cStat>104</cStat>' <<<"$(kel logs ler "$name")"; then
      echo "$name"
      return 0
    fi
  done
  echo "no pro-rec log of '$recibo' holds the processed lot (${#found[@]} logs)" >&2
  return 1
}

# The lot's log and the processed receipt's log, looked up once for the steps that read them.
envio=""
pro_rec=""
lot_logs() {
  [ -n "$envio" ] || envio=$(log_of env-lot "$numero_lote")
  [ -n "$pro_rec" ] || pro_rec=$(processed_receipt_log)
}

destinatario=$work/Destinatario
buyer_files() {
  mkdir -p "$destinatario"
  local key
  lot_logs
  for key in "${keys[@]}"; do
    kel destinatario gerar "$key" --envio "$envio" --recibo "$pro_rec" \
      --salvar "$destinatario/$key-nfe.xml" > /dev/null
    [ -s "$destinatario/$key-nfe.xml" ] || { echo "no buyer's file for $key" >&2; return 1; }
  done
}

buyer_mail=comprador@cliente.com.br
mails=0
# mail_count: the messages the SMTP test server has stored.
mail_count() { find "$mail_out" -mindepth 1 -maxdepth 1 -name 'msg-*' | wc -l; }

# Each invoice's buyer's file and its DANFE, mailed from the logs as a user sends them.
mail_buyer_files() {
  local key msg
  lot_logs
  for key in "${keys[@]}"; do
    kel destinatario enviar "$key" --envio "$envio" --recibo "$pro_rec" > /dev/null
    mails=$((mails + 1))
    msg=$mail_out/msg-$mails
    [ "$(mail_count)" -eq "$mails" ] || { echo "the SMTP test server holds $(mail_count) messages, not $mails" >&2; return 1; }
    grep -qx "RCPT TO: $buyer_mail" "$msg/envelope.txt" ||
      { echo "the mail of $key did not go to $buyer_mail" >&2; return 1; }
    cmp -s "$msg/$key-nfe.xml" "$destinatario/$key-nfe.xml" ||
      { echo "the mail of $key does not carry its buyer's file" >&2; return 1; }
    [ "$(head -c 4 "$msg/$key.pdf" 2>/dev/null)" = "%PDF" ] ||
      { echo "the mail of $key does not carry its DANFE" >&2; return 1; }
  done
}

# The first invoice's correction letter (layout 4.00, the event 110110): its registration (135)
# builds its processed event.
corrigida=""
correct_first() {
  local key=${keys[0]}
  kel correcao "$key" 1 "Endereco de entrega: Rua das Flores, 100, fundos" > "$work/correcao.xml"
  expect_cstat "$work/correcao.xml" infEvento 135
  [ -s "$work/XmlDestinatario/${key}_110110_01-procEventoNFe.xml" ] ||
    { echo "no processed correction letter for $key" >&2; return 1; }
  corrigida=$key
}

# The first invoice cancelled: the answer's 101 (layout 2.00) or the event's registration (135,
# 4.00) builds its cancellation file, which is mailed.
cancelado=""
cancel_first() {
  local key=${keys[0]} prot
  prot=$(xpath "$work/recibo.xml" "//$(el protNFe)/$(el infProt)[$(el chNFe)='$key']/$(el nProt)")
  kel cancelar "$key" "$prot" "Cancelamento de teste do trabalho principal" > "$work/cancelamento.xml"
  if [ "$leiaute" = 2.00 ]; then
    expect_cstat "$work/cancelamento.xml" infCanc 101
  else
    expect_cstat "$work/cancelamento.xml" infEvento 135 155
  fi
  [ -s "$work/XmlDestinatario/$key-can.xml" ] || { echo "no cancellation file for $key" >&2; return 1; }
  cancelado=$key
}

mail_cancellation() {
  local pedido retorno msg
  pedido=$(log_of ped-can "$cancelado")
  # The answer's kind "can" matches the request's name as well.
  retorno=$(kel logs listar --filtro can --padrao "$cancelado" | grep -v -- '-ped-can\.xml$')
  [ -n "$retorno" ] || { echo "no cancellation answer log for $cancelado" >&2; return 1; }
  kel destinatario cancelamento "$cancelado" --pedido "$pedido" --retorno "$retorno" --enviar > /dev/null
  mails=$((mails + 1))
  msg=$mail_out/msg-$mails
  [ "$(mail_count)" -eq "$mails" ] || { echo "the cancellation was not mailed" >&2; return 1; }
  grep -Eq "<cStat>(101|135|155)</cStat>" "$msg/$cancelado-can.xml" ||
    { echo "the cancellation mail does not carry its file" >&2; return 1; }
}

danfe=$work/Danfe
export_danfes() {
  mkdir -p "$danfe"
  local key
  for key in "${keys[@]}"; do
    kel danfe exportar "$destinatario/$key-nfe.xml" --saida "$danfe/$key.pdf" > /dev/null
    [ "$(head -c 4 "$danfe/$key.pdf" 2>/dev/null)" = "%PDF" ] ||
      { echo "the DANFE of $key is no PDF" >&2; return 1; }
  done
}

list_logs() {
  kel logs listar > "$work/logs.txt"
  [ -s "$work/logs.txt" ] || { echo "no transaction log listed" >&2; return 1; }
}

# --- Run -------------------------------------------------------------------------------------

if [ -n "$instalado" ]; then
  # The installation as a user runs it: its own folder, the user's own certificate store.
  unset KELNFE_HOME KELNFE_CERTSTORE_CURRENT_USER KELNFE_CERTSTORE_LOCAL_MACHINE
  certstore=${XDG_DATA_HOME:-$HOME/.local/share}/kelnfe/certstore
else
  # The built program directory, whatever the caller's environment names.
  export KELNFE_HOME=$bin
  # The certificate stores of this run only: never the user's.
  export KELNFE_CERTSTORE_CURRENT_USER=$work/certstore/current-user
  export KELNFE_CERTSTORE_LOCAL_MACHINE=$work/certstore/local-machine
  certstore=$KELNFE_CERTSTORE_CURRENT_USER
fi
KELNFE_SENHA_PFX=$(openssl rand -hex 16)
export KELNFE_SENHA_PFX

echo "Main job: $notas invoice(s) of layout $leiaute (manual $versao_manual) against the local test authority; work folder $work"
[ -z "$instalado" ] || echo "installed program directory $program_dir, run by $(id -un 2>/dev/null || id -u)"
launch_smtp
step "test PKI (openssl)" make_pki
step "start the authority" start_authority
step "start the SMTP server" start_smtp
step "import the certificate" import_certificate
unset KELNFE_SENHA_PFX
step "configuration" write_config
step "convert the TXT lot" convert_lot
step "sign" sign_lot
step "status" query_status
step "send the lot" send_lot
step "query the receipt" query_receipt
step "buyer's files" buyer_files
step "DANFE PDFs" export_danfes
step "mail the buyer's files" mail_buyer_files
[ "$leiaute" = 2.00 ] || step "correction letter" correct_first
if [ "$cancelar" = 1 ]; then
  step "cancel the first invoice" cancel_first
  step "mail the cancellation" mail_cancellation
fi
step "list the logs" list_logs

job_ms=$(( ($(date +%s%N) - job_start) / 1000000 ))

# --- Summary ---------------------------------------------------------------------------------

echo
echo "Main job summary"
echo "  work folder:        $work"
echo "  layout:             $leiaute (manual $versao_manual)"
echo "  authority:          $authority_url"
echo "  configuration:      $config"
echo "  servers file:       $servers"
echo "  certificate:        $issuer_subject"
echo "  program directory:  $program_dir"
echo "  certificate store:  $certstore"
echo "  TXT lot:            $lote"
echo "  converted lot:      $work/lote.xml"
echo "  signed lot:         $work/lote-assinado.xml"
echo "  answers:            $work/status.xml $work/envio.xml $work/recibo.xml"
echo "  receipt:            $recibo"
echo "  mail received:      $mail_out/ ($(mail_count) messages to $buyer_mail)"
[ -z "$corrigida" ] || echo "  correction letter:  $corrigida ($work/correcao.xml, $work/XmlDestinatario/${corrigida}_110110_01-procEventoNFe.xml)"
[ -z "$cancelado" ] || echo "  cancelled:          $cancelado ($work/cancelamento.xml, $work/XmlDestinatario/$cancelado-can.xml)"
echo "  transaction logs:   $work/Log/ ($(wc -l < "$work/logs.txt") listed in $work/logs.txt)"
echo "  invoices (key, cStat, protocol; buyer's file; DANFE):"
for line in "${protocolos[@]}"; do
  read -r key cstat prot <<< "$line"
  echo "    $key $cstat $prot"
  echo "      $destinatario/$key-nfe.xml"
  echo "      $danfe/$key.pdf"
done
echo "  steps (ms, share of ${job_ms} ms):"
for i in "${!step_names[@]}"; do
  printf '    %-28s %7d ms %5.1f%%\n' "${step_names[$i]}" "${step_ms[$i]}" \
    "$(awk -v a="${step_ms[$i]}" -v b="$job_ms" 'BEGIN { print b ? 100 * a / b : 0 }')"
done
echo "  total:              ${job_ms} ms"
