#!/usr/bin/env bash
# The main job as a normal user runs it: `cmake --install` into a prefix owned by root, then
# scripts/main-job.sh --instalado as uid 65534 (setpriv), with a home of that user's own:
# certificate import into the user's store, conversion, signing, sending, receipt, the buyer's
# files, their mail to the SMTP test server, the DANFE, a cancellation and its mail. Then, as
# that user, a cancellation mail that fails and a mail whose server is gone: each says its own
# reason (the exception log is the user's, never the installation's), and nothing is left
# staged.
#   unprivileged_main_job.sh SOURCE_DIR BUILD_DIR BIN_DIR
set -euo pipefail

src=$1
build=$2
bin=$3
user=65534

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: this test runs the installation as uid $user and needs root to switch to it (setpriv); run the suite as root"
  exit 77
fi
command -v setpriv > /dev/null || { echo "FAILED: setpriv (util-linux) is missing" >&2; exit 1; }

# A folder every user can reach, whatever the folders above the build tree allow: the
# installation, and copies of the job's script, its SMTP server and lot, and the authority.
t=$(mktemp -d /tmp/kelnfe-unprivileged-XXXXXX)
chmod 755 "$t"
trap 'rm -rf -- "$t"' EXIT
cmake --install "$build" --prefix "$t/prefix" > /dev/null
mkdir -p "$t/src/scripts" "$t/src/tests/support" "$t/src/resources/Exemplos" "$t/bin" "$t/home" "$t/work" "$t/tmp"
cp "$src/scripts/main-job.sh" "$t/src/scripts/"
cp "$src/tests/support/smtp_test_server.py" "$t/src/tests/support/"
cp "$src/resources/Exemplos/lote-tres-notas-4.00.txt" "$t/src/resources/Exemplos/"
cp "$bin/kelnfe_test_authority" "$t/bin/"
# The authority checks each 4.00 request against the schemas beside it.
cp -r "$bin/Esquemas" "$t/bin/"
# The suite PKI's RSA keys, when ctest hands them over, spare the job making its own (the
# refusals of tools.main_job_refusals still make them).
keys=()
if [ -n "${KELNFE_TEST_PKI:-}" ]; then
  mkdir -p "$t/keys"
  cp "$KELNFE_TEST_PKI"/{root,issuer,server}.key "$t/keys/"
  chown -R "$user:$user" "$t/keys"
  chmod 700 "$t/keys"
  keys=(--chaves "$t/keys")
fi
chmod -R a+rX "$t/src" "$t/bin" "$t/prefix"
chown "$user:$user" "$t/home" "$t/work"
chmod 1777 "$t/tmp"
home=$t/home

# shellcheck source=../support/checks.sh
source "$src"/tests/support/checks.sh
# as_user COMMAND...: the command as uid 65534 with only its own environment.
as_user() {
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" TMPDIR="$t/tmp" LANG=C.UTF-8 \
    setpriv --reuid=$user --regid=$user --clear-groups "$@"
}
listing() { (cd "$t/prefix" && find . -printf '%p %U %m %s %T@\n' | sort); }

before=$(listing)
job=$t/work/job
rc=0
# The lot in processing is asked for again after 0.05 s, not the second a user's run waits.
(cd / && as_user bash "$t/src/scripts/main-job.sh" --notas 1 --cancelar --pasta "$job" --bin "$t/bin" \
   --instalado "$t/prefix" --espera-recibo 0.05 "${keys[@]}") > "$t/out.txt" 2> "$t/err.txt" || rc=$?
cat "$t/out.txt"
cat "$t/err.txt" >&2
check "the job ends with status 0 as uid $user (got $rc)" [ "$rc" -eq 0 ]
check "summary present" has_line "$t/out.txt" '^Main job summary$'
check "the installed kelnfe ran" has_line "$t/out.txt" "^  program directory:  $t/prefix\$"
key=35261212345678000195550010000000011100000010
check "the invoice is authorised" has_line "$t/out.txt" "^    $key 100 [0-9]{15}$"
check "the job ran layout 4.00 with the installation's templates and schemas" \
  has_line "$t/out.txt" '^  layout: +4\.00 \(manual 7\.0\)$'
check "the correction letter was registered" has_line "$job/correcao.xml" "<cStat>135</cStat>"

store=$home/.local/share/kelnfe/certstore/MY
check "the certificate is in the user's own store" [ "$(find "$store" -name '*.pem' -user $user 2>/dev/null | wc -l)" -eq 1 ]
check "its key is the user's, readable by the user only" \
  [ "$(find "$store" -name '*.key' -user $user -perm 600 2>/dev/null | wc -l)" -eq 1 ]

mail=$job/Correio
check "the buyer's mail carries the file and the DANFE" \
  [ "$(cat "$mail/msg-1/attachments.txt" 2>/dev/null)" = "$key-nfe.xml	application/xml	base64
$key.pdf	application/pdf	base64" ]
check "the mailed file is the buyer's file" cmp -s "$mail/msg-1/$key-nfe.xml" "$job/Destinatario/$key-nfe.xml"
check "the cancellation was mailed" [ -s "$mail/msg-2/$key-can.xml" ]
check "the DANFE is a PDF" [ "$(head -c 5 "$job/Danfe/$key.pdf" 2>/dev/null)" = "%PDF-" ]

check "the installation is as it was installed" [ "$(listing)" = "$before" ]
check "no exception log in the installation" [ ! -e "$t/prefix/nfe_exception.log" ]
check "nothing left in the temporary folder" [ -z "$(ls -A "$t/tmp")" ]
for what in authority "SMTP test server"; do
  pid=$(sed -n "s/^$what .* (pid \([0-9]*\))$/\1/p" "$t/out.txt")
  check "the $what is stopped" bash -c '[ -n "$0" ] && ! kill -0 "$0" 2>/dev/null' "$pid"
done

# --- Failures as that user ---------------------------------------------------------------------
pedido=$(ls "$job"/Log/*-"$key"-ped-can.xml 2>/dev/null | head -1)
retorno=$(ls "$job"/Log/*-"$key"-can.xml 2>/dev/null | grep -v -- '-ped-can\.xml$' | head -1)
check "the cancellation's logs are there" [ -n "$pedido" ] && [ -n "$retorno" ]
kelnfe=$t/prefix/kelnfe

# A cancellation mail with no address to send to: its own message, logged in the user's state
# folder (the installation's folder is not the user's to write).
sed 's/^EmailDestinatario=.*/EmailDestinatario=/' "$job/nfeConfig.ini" > "$t/sem-email.ini"
chmod 644 "$t/sem-email.ini"
rc=0
(cd / && as_user "$kelnfe" --config "$t/sem-email.ini" destinatario cancelamento "$key" --pedido "$pedido" \
   --retorno "$retorno" --enviar) > /dev/null 2> "$t/cancel-err.txt" || rc=$?
check "a failing cancellation mail exits 1 (got $rc)" [ "$rc" -eq 1 ]
check "it says why" has_line "$t/cancel-err.txt" \
  '^EkelNFeEnviarNotaCanceladaDestinatario: O endereço de email do destinatário deve ser preenchido'
check "no log failure in its place" bash -c '! grep -q "gravar o log" "$0"' "$t/cancel-err.txt"
state=$home/.local/state/kelnfe
check "the exception log is in the user's state folder" \
  has_line "$state/nfe_exception.log" 'EkelNFeEnviarNotaCanceladaDestinatario : O endereço de email'
check "the state folder is the user's only" [ "$(stat -c '%u %a' "$state" 2>/dev/null)" = "$user 700" ]

# A buyer's mail whose server has gone: the mailer's reason, and no staged file stays.
rc=0
(cd / && as_user "$kelnfe" --config "$job/nfeConfig.ini" destinatario enviar "$key" \
   --envio "$(ls "$job"/Log/*-env-lot.xml | head -1)" --recibo "$(grep -l '<cStat>104</cStat>' "$job"/Log/*-pro-rec.xml | head -1)") \
  > /dev/null 2> "$t/mail-err.txt" || rc=$?
check "a mail to a server that is gone exits 1 (got $rc)" [ "$rc" -eq 1 ]
check "it names the SMTP failure" has_line "$t/mail-err.txt" '127\.0\.0\.1'
check "nothing staged is left after it" [ -z "$(ls -A "$t/tmp")" ]
cat "$t/cancel-err.txt" "$t/mail-err.txt"

finish_checks "unprivileged main job test"
