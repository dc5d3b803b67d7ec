#!/usr/bin/env bash
# The main job run as a test, in two parts that ctest runs side by side:
#   job:      a one-invoice lot of layout 4.00 (the default) through the whole job (authorised,
#             its buyer's file and DANFE written, a correction letter, its cancellation mailed)
#             into the folder an earlier run left, which it starts afresh; then the same
#             invoice in layout 2.00 (--leiaute 2.00 --cancelar);
#   refusals: a lot that fails to convert (the job names the step, and the authority it
#             started is gone), arguments it refuses and a foreign work folder.
#   main_job_test.sh SOURCE_DIR BIN_DIR SCRATCH_DIR [job|refusals]   (both when omitted)
set -euo pipefail

src=$1
bin=$2
scratch=$3
part=${4:-all}
case $part in
  all|job|refusals) ;;
  *) echo "unknown part '$part'" >&2; exit 2 ;;
esac
rm -rf -- "$scratch"
mkdir -p -- "$scratch/home"
# The job must never touch the user's stores: give it an empty home to prove it.
export HOME=$scratch/home
unset KELNFE_CERTSTORE_CURRENT_USER KELNFE_CERTSTORE_LOCAL_MACHINE KELNFE_SENHA_PFX

# shellcheck source=../support/checks.sh
source "$src"/tests/support/checks.sh

# A lot that fails to convert: a state abbreviation no state has, in the carrier's record.
bad=$scratch/bad.txt
sed 's/^X03|\(.*\)|SP|\([^|]*\)|$/X03|\1|XX|\2|/' "$src/resources/Exemplos/lote-tres-notas.txt" > "$bad"
check "the bad lot differs from the example" bash -c '! cmp -s "$0" "$1"' "$bad" \
  "$src/resources/Exemplos/lote-tres-notas.txt"
work=$scratch/job

if [ "$part" != refusals ]; then
  # --- One invoice, the whole job ---------------------------------------------------------------
  # The folder as an earlier run leaves it (the job's mark in it) with a file no run writes:
  # the job empties it first.
  mkdir -p "$work/Danfe"
  : > "$work/.kelnfe-main-job"
  echo old > "$work/Danfe/anterior.pdf"
  rc=0
  # The authority answers 105 once: the job asks again after a twentieth of a second, not the
  # second a user's run waits. Under ctest it takes the suite PKI's keys (making RSA keys is
  # most of the PKI step's time).
  keys=()
  [ -z "${KELNFE_TEST_PKI:-}" ] || keys=(--chaves "$KELNFE_TEST_PKI")
  bash "$src/scripts/main-job.sh" --notas 1 --pasta "$work" --bin "$bin" --espera-recibo 0.05 "${keys[@]}" \
    > "$scratch/out.txt" 2> "$scratch/err.txt" || rc=$?
  cat "$scratch/out.txt"
  cat "$scratch/err.txt" >&2
  check "the job ends with status 0 (got $rc)" [ "$rc" -eq 0 ]
  check "summary present" has_line "$scratch/out.txt" '^Main job summary$'
  for s in "test PKI \(openssl\)" "start the authority" "start the SMTP server" "import the certificate" \
           "configuration" "convert the TXT lot" "sign" "status" "send the lot" "query the receipt" \
           "buyer's files" "DANFE PDFs" "mail the buyer's files" "correction letter" \
           "cancel the first invoice" "mail the cancellation" "list the logs"; do
    check "summary times step '$s'" has_line "$scratch/out.txt" "^    $s +[0-9]+ ms +[0-9.]+%$"
  done
  check "summary total" has_line "$scratch/out.txt" '^  total: +[0-9]+ ms$'
  check "one infNFe in the converted lot" [ "$(grep -o '<infNFe ' "$work/lote.xml" | wc -l)" -eq 1 ]
  check "the job runs layout 4.00 by default" has_line "$scratch/out.txt" '^  layout: +4\.00 \(manual 7\.0\)$'
  check "the lot sent is a 4.00 enviNFe" bash -c 'grep -q "<enviNFe versao=\"4.00\"" "$0"/Log/*-1-env-lot.xml' "$work"
  key=35261212345678000195550010000000011100000010
  check "the summary shows the invoice authorised with a protocol" \
    has_line "$scratch/out.txt" "^    $key 100 [0-9]{15}$"
  check "only the first invoice was sent" [ "$(grep -c '^    [0-9]\{44\} ' "$scratch/out.txt")" -eq 1 ]
  prot=$(sed -n "s/^    $key 100 \([0-9]*\)$/\1/p" "$scratch/out.txt")
  check "the receipt was asked again after a 105" \
    has_line "$scratch/out.txt" '^receipt [0-9]{15}: 105 \(lot in processing\), asked again after 0\.05 s$'
  check "the receipt's answer holds that protocol" \
    has_line "$work/recibo.xml" "<chNFe>$key</chNFe>.*<nProt>$prot</nProt>.*<cStat>100</cStat>"
  buyer=$work/Destinatario/$key-nfe.xml
  check "the buyer's file is an nfeProc 4.00 with the protocol" \
    has_line "$buyer" "<nfeProc versao=\"4.00\" .*<nProt>$prot</nProt>"
  check "the buyer's file equals the one the processed lot built" \
    cmp -s "$buyer" "$work/XmlDestinatario/$key-nfe.xml"
  check "the DANFE is a PDF" [ "$(head -c 5 "$work/Danfe/$key.pdf" 2>/dev/null)" = "%PDF-" ]
  check "the DANFE shows the access key" \
    bash -c 'pdftotext "$0" - | tr -d " \n" | grep -q "$1"' "$work/Danfe/$key.pdf" "$key"
  check "two mails to the buyer: the buyer's file, then the cancellation" \
    bash -c '[ "$(ls "$0" | tr "\n" " ")" = "msg-1 msg-2 " ] && cmp -s "$0/msg-1/$1-nfe.xml" "$2" &&
             cmp -s "$0/msg-2/$1-can.xml" "$3"' "$work/Correio" "$key" "$buyer" "$work/XmlDestinatario/$key-can.xml"
  check "the correction letter was registered" has_line "$work/correcao.xml" "<cStat>135</cStat>"
  check "the cancellation is the event 110111, registered" \
    has_line "$work/XmlDestinatario/$key-can.xml" "<tpEvento>110111</tpEvento>.*<cStat>135</cStat>"
  check "the processed correction letter was built" \
    [ -s "$work/XmlDestinatario/${key}_110110_01-procEventoNFe.xml" ]
  check "the log list holds the lot and the processed receipt" \
    bash -c 'grep -q -- "-1-env-lot.xml$" "$0" && grep -q -- "-pro-rec.xml$" "$0"' "$work/logs.txt"
  if [ -n "${KELNFE_TEST_PKI:-}" ]; then
    check "the PKI was made with the keys given" \
      bash -c 'for k in root issuer server; do cmp -s "$0/$k.key" "$1/pki/$k.key" || exit 1; done' \
      "$KELNFE_TEST_PKI" "$work"
  fi
  store=$work/certstore/current-user/MY
  check "the certificate is in the job's own store" \
    [ "$(find "$store" -name '*.pem' 2>/dev/null | wc -l)" -eq 1 ]
  check "its key is readable by its owner only" \
    [ "$(find "$store" -name '*.key' -perm 600 2>/dev/null | wc -l)" -eq 1 ]
  check "nothing written in the user's home" [ -z "$(ls -A "$HOME")" ]
  check "the configuration names the certificate" \
    has_line "$work/nfeConfig.ini" '^NomeCertificado=CN=EMPRESA TESTE LTDA:12345678000195, '
  for what in authority "SMTP test server"; do
    pid=$(sed -n "s/^$what .* (pid \([0-9]*\))$/\1/p" "$scratch/out.txt")
    check "the $what is stopped" bash -c '[ -n "$0" ] && ! kill -0 "$0" 2>/dev/null' "$pid"
  done
  check "the earlier run's files are gone from a rerun" [ ! -e "$work/Danfe/anterior.pdf" ]

  # --- The same invoice in layout 2.00, cancelled ----------------------------------------------
  rc=0
  bash "$src/scripts/main-job.sh" --leiaute 2.00 --cancelar --notas 1 --pasta "$scratch/job200" \
    --bin "$bin" --espera-recibo 0.05 "${keys[@]}" > "$scratch/out200.txt" 2> "$scratch/err200.txt" || rc=$?
  cat "$scratch/err200.txt" >&2
  check "the 2.00 job ends with status 0 (got $rc)" [ "$rc" -eq 0 ]
  check "it ran layout 2.00" has_line "$scratch/out200.txt" '^  layout: +2\.00 \(manual 4\.0\)$'
  check "its invoice is authorised" has_line "$scratch/out200.txt" "^    $key 100 [0-9]{15}$"
  check "its buyer's file is an nfeProc 2.00" \
    has_line "$scratch/job200/Destinatario/$key-nfe.xml" '<nfeProc versao="2\.00" '
  check "its cancellation (101) was mailed, with no correction letter" \
    bash -c 'grep -q "<cStat>101</cStat>" "$0/Correio/msg-2/$1-can.xml" && [ ! -e "$0/correcao.xml" ]' \
    "$scratch/job200" "$key"
  check "the run leaves its mark, so that a rerun may empty the folder" [ -e "$work/.kelnfe-main-job" ]
fi

if [ "$part" != job ]; then
  # --- A lot that fails to convert -------------------------------------------------------------
  rc=0
  bash "$src/scripts/main-job.sh" --leiaute 2.00 --lote "$bad" --pasta "$scratch/bad-job" --bin "$bin" \
    > "$scratch/bad-out.txt" 2> "$scratch/bad-err.txt" || rc=$?
  check "a failed step fails the job (got $rc)" [ "$rc" -ne 0 ]
  check "the failure names the step" \
    has_line "$scratch/bad-err.txt" "^main job: step 'convert the TXT lot' failed"
  check "the converter's message is shown" has_line "$scratch/bad-err.txt" 'UF_X10'
  check "no summary after a failure" bash -c '! grep -q "^Main job summary" "$0"' "$scratch/bad-out.txt"
  pid=$(sed -n 's/^authority .* (pid \([0-9]*\))$/\1/p' "$scratch/bad-out.txt")
  check "the authority's pid was printed" [ -n "$pid" ]
  check "the authority is stopped after a failure" bash -c '[ -n "$0" ] && ! kill -0 "$0" 2>/dev/null' "$pid"

  # --- Arguments -------------------------------------------------------------------------------
  for args in "--notas 0" "--notas 4" "--notas x" "--lote $scratch/missing.txt" "--nada" \
              "--espera-recibo x" "--espera-recibo -1" "--chaves $scratch/missing" \
              "--leiaute 3.10"; do
    rc=0
    # shellcheck disable=SC2086
    bash "$src/scripts/main-job.sh" $args --pasta "$scratch/args-job" --bin "$bin" \
      > /dev/null 2> "$scratch/args-err.txt" || rc=$?
    check "'$args' is refused with status 2 (got $rc)" [ "$rc" -eq 2 ]
    check "'$args' leaves no work folder" [ ! -e "$scratch/args-job" ]
  done

  # A work folder that some other program filled is left alone.
  mkdir -p "$scratch/foreign"
  echo keep > "$scratch/foreign/file.txt"
  rc=0
  bash "$src/scripts/main-job.sh" --pasta "$scratch/foreign" --bin "$bin" > /dev/null 2>&1 || rc=$?
  check "a foreign work folder is refused with status 2 (got $rc)" [ "$rc" -eq 2 ]
  check "its files are kept" [ "$(cat "$scratch/foreign/file.txt" 2>/dev/null)" = keep ]
fi

finish_checks "main job test ($part)"
