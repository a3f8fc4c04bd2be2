#!/usr/bin/env bash
# Drives the programs through a real web server (lighttpd, nginx with fcgiwrap or Apache with
# mod_cgid, started by scripts/serve) with curl: the visit, every command's first page and each
# command, both programs on one visitor file, the owner's pages behind the password, a burst of
# simultaneous visits, bodies too large for the programs, the environment the server starts a
# program with, the logo, and what the server must refuse to hand out. Serves its own throwaway
# site on a free port and stops it at the end; then once more without a password file.
#
#   tests/e2e/http_test.sh [--server lighttpd|nginx|apache] [BUILD_DIR]
#                          (default lighttpd and REPO/build; programs built)
# shellcheck disable=SC2016  # check runs single-quoted tests through eval
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=server.sh
source "$here/server.sh"
parse_e2e_arguments "$@"
build=$E2E_BUILD

passed=0 failed=0
body=
status=
current=

check() {  # check DESCRIPTION COMMAND... : one test line
  local description=$1; shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok - $current: $description"
  else
    failed=$((failed + 1)); echo "not ok - $current: $description"
  fi
}
has() { grep -qF -- "$1" "$body"; }
lacks() { ! grep -qF -- "$1" "$body"; }
status_is() { [ "$status" = "$1" ]; }
line_of() { grep -nF -- "$1" "$body" | head -n 1 | cut -d: -f1; }
before() { local a b; a=$(line_of "$1"); b=$(line_of "$2"); [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]; }

# fetch NAME PROGRAM [FIELD=VALUE...]: GET without fields, else a form POST as the pages send it.
fetch() {
  current=$1
  local program=$2; shift 2
  body=$WORK_DIR/$current.html
  local form=()
  for field in "$@"; do form+=(--data-urlencode "$field"); done
  local credentials=()
  # The viewer, the report and the front program's commands are the owner's: curl sends the
  # name and password for them (a visit sends no fields).
  case $program in dunmere|quillant-report) credentials=("${owner[@]}") ;; esac
  [ "$program" != quillant ] || [ $# -eq 0 ] || credentials=("${owner[@]}")
  status=$(curl -sS -A "e2e-agent/1.0 <curl>" -o "$body" -D "$body.headers" -w '%{http_code}' \
                "${credentials[@]}" "${form[@]}" "$SERVER_URL/quillant/$program.exe?")
  check "answers 200" status_is 200
}
# answer_status PROGRAM [CURL ARGUMENT...]: the status of one request, without credentials.
answer_status() {
  local program=$1; shift
  curl -sS -o "$WORK_DIR/answer.html" -D "$WORK_DIR/answer.headers" -w '%{http_code}' "$@" \
       "$SERVER_URL/quillant/$program.exe?"
}
content_type_is_html() { grep -qi '^Content-type: text/html' "$body.headers"; }

visitor_file() { find "$SITE_DIR" -maxdepth 1 -iname 'quillant.dbf' | head -n 1; }
visitor_file_count() { find "$SITE_DIR" -maxdepth 1 -iname '*.dbf' | wc -l; }
record_count() { od -An -tu4 -j4 -N4 "$(visitor_file)" | tr -d ' '; }
count_is() { [ "$(record_count)" = "$1" ]; }
no_visitor_file() { [ "$(visitor_file_count)" -eq 0 ]; }
one_visitor_file() { [ "$(visitor_file_count)" -eq 1 ]; }
mode_is() { [ "$(stat -c %a "$(visitor_file)")" = "$1" ]; }

cleanup() { stop_site_server >/dev/null 2>&1 || true; remove_work_dir; }
trap cleanup EXIT
start_site_server
owner=(-u "$OWNER_NAME:$OWNER_PASSWORD")

# --- installation ------------------------------------------------------------------------
current=cmake-install
installed=$WORK_DIR/installed
cmake --install "$build" --prefix "$installed" >/dev/null || echo "# cmake --install failed"
check "installs both programs under their web names" \
  eval '[ -x "$installed/quillant.exe" ] && [ -x "$installed/dunmere.exe" ]'
check "installs the logo beside them" cmp -s "$installed/quillogo.gif" "$E2E_REPO/deploy/quillogo.gif"

# --- the visit --------------------------------------------------------------------------
fetch viewer-visit dunmere
check "shows the viewer's main menu" has "<TITLE>The Quillant</TITLE>"
check "rows Dunmere, Brenmoor, Caskalet in that order" \
  eval 'before "<CENTER>Dunmere</CENTER>" "<CENTER>Brenmoor</CENTER>" && before "<CENTER>Brenmoor</CENTER>" "<CENTER>Caskalet</CENTER>"'
check "Dunmere row posts to the viewer" has '<FORM METHOD="POST" ACTION="/quillant/dunmere.exe?">'
check "records nothing (no visitor file yet)" no_visitor_file

fetch first-visit quillant
check "is served as text/html" content_type_is_html
check "shows the main menu" has "<TITLE>The Quillant</TITLE>"
check "shows the logo" has '<IMG SRC="/quillant/quillogo.gif" ALIGN=MIDDLE> The Quillant'
check "has the Brenmoor and Caskalet rows" eval 'has "<CENTER>Brenmoor</CENTER>" && has "<CENTER>Caskalet</CENTER>"'
check "has no row of its own" lacks "<CENTER>Quillant</CENTER>"
check "rows post to the siblings" \
  eval 'has "ACTION=\"/quillant/brenmoor.exe?\"" && has "<INPUT TYPE=\"HIDDEN\" NAME=\"FILEBASE\" VALUE=\"CASKALET\">"'
check "creates one visitor file in the site folder" one_visitor_file
check "records the visit" count_is 1
check "creates the visitor file with mode 0660" mode_is 660

# --- every command's first page ----------------------------------------------------------
first_page() {  # first_page MENU TITLE TEXT
  fetch "menu-$1" quillant FILEBASE=QUILLANT "MENU=$1"
  check "has the title $2" has "<TITLE>$2</TITLE>"
  check "shows $3" has "$3"
}
first_page NEW "The Quillant - New" '<INPUT TYPE="TEXT" NAME="HOST" VALUE="" SIZE="38" MAXLENGTH="40">'
first_page LIST "The Quillant - List" '<INPUT TYPE="SUBMIT" NAME="RECORD" VALUE=" 1 "></FORM></TD>'
first_page READ "The Quillant - Read" '<CENTER><B>Page #</B> 1 <B> of </B> 1</CENTER>'
check "shows the visit's address" has "<B>Remote Address </B> 127.0.0.1"
check "shows the visit's browser, escaped" has "<B>Browser </B> e2e-agent/1.0 &lt;curl&gt;"
first_page UPDATE "The Quillant - Update" "<CENTER>Enter Update Page Record Number</CENTER>"
first_page LOCATE "The Quillant - Locate" "<CENTER> Enter Search Value & Select Field Button </CENTER>"
first_page DELETE "The Quillant - Delete" "<CENTER> Enter Delete/Undelete Page Record Number</CENTER>"
first_page HELP "The Quillant - Help" "The following commands are a summary of the database main functions."
first_page MENU "The Quillant" '<INPUT TYPE="HIDDEN" NAME="MENU" VALUE="LOCATE">'
check "is the command menu, not the main menu" lacks "<CENTER>Brenmoor</CENTER>"
check "first pages recorded no visit" count_is 1

fetch no-command quillant FILEBASE=QUILLANT
check "shows the error page" has "<TITLE>The Quillant - Error</TITLE>"
check "reports Invalid Response" has "<CENTER>Invalid Response</CENTER>"

# --- commands ----------------------------------------------------------------------------
fetch new quillant FILEBASE=QUILLANT FUNCTION=NEW "HOST=host.example" "ADDRESS=192.0.2.7" \
  "USER=E2E User" "IDENT=ident-1" 'BROWSER=Quote " & <b>'
check "shows the new record on the read page" has '<CENTER><B>Page #</B> 2 <B> of </B> 2</CENTER>'
check "shows the typed values" eval 'has "<B>Remote Host </B> host.example" && has "<B>Remote User </B> E2E User"'
check "escapes markup in values" has "<B>Browser </B> Quote &quot; &amp; &lt;b&gt;"
check "status Ready" has "<CENTER>Ready</CENTER></TD></TR></TABLE></FONT>"
check "adds one record" count_is 2

fetch read quillant FILEBASE=QUILLANT FUNCTION=READGOTO RECORD=2
check "shows record 2" has '<CENTER><B>Page #</B> 2 <B> of </B> 2</CENTER>'
check "reads back the stored values" has "<B>Remote Address </B> 192.0.2.7"
check "Next posts record 3" has '<INPUT TYPE="HIDDEN" NAME="RECORD" VALUE="3">'
fetch read-wrap quillant FILEBASE=QUILLANT FUNCTION=READGOTO RECORD=3
check "wraps past the end to record 1" has '<CENTER><B>Page #</B> 1 <B> of </B> 2</CENTER>'

fetch list quillant FILEBASE=QUILLANT FUNCTION=LISTNEXT RECORD=1
check "has the title List" has "<TITLE>The Quillant - List</TITLE>"
check "lists both records" eval 'has "VALUE=\" 1 \"" && has "VALUE=\" 2 \"" && has "E2E User </TD></TR></FONT>"'
check "End posts the record count" has '<INPUT TYPE="HIDDEN" NAME="RECORD" VALUE="2">'

fetch locate quillant FILEBASE=QUILLANT FUNCTION=LOCATENEXT FIELDNAME=USER FIELDNUM=4 \
  USER=e2e LOCATEVALUE=0 RECORD=1 DIRECTION=0
check "finds the record, ignoring case" has '<CENTER><B>Page #</B> 2 <B> of </B> 2</CENTER>'
check "carries the search in Back and Next" \
  eval 'has "<INPUT TYPE=\"HIDDEN\" NAME=\"USER\" VALUE=\"e2e\">" && has "<INPUT TYPE=\"HIDDEN\" NAME=\"DIRECTION\" VALUE=\"1\">"'
fetch locate-missing quillant FILEBASE=QUILLANT FUNCTION=LOCATENEXT FIELDNAME=USER FIELDNUM=4 \
  USER=Zeta LOCATEVALUE=0 RECORD=1 DIRECTION=0
check "reports the search text not found" has "<CENTER>zeta - Not Found </CENTER>"
check "goes back to the locate page" has "Enter Search Value & Select Field Button"

fetch delete quillant FILEBASE=QUILLANT FUNCTION=DELETE PAGE=2
check "comes back to the delete page" has "<TITLE>The Quillant - Delete</TITLE>"
check "reports the record deleted" has "<CENTER>Page Record Marked Deleted</CENTER>"
fetch read-deleted quillant FILEBASE=QUILLANT FUNCTION=READGOTO RECORD=2
check "reports the record deleted" has "<CENTER>Page Record Marked Deleted</CENTER>"
check "shows no record block" lacks "Posted Date"
fetch list-deleted quillant FILEBASE=QUILLANT MENU=LIST
check "shows No Entry for the deleted record" has "No Entry </TD></FONT>"
fetch locate-deleted quillant FILEBASE=QUILLANT FUNCTION=LOCATENEXT FIELDNAME=USER FIELDNUM=4 \
  USER=e2e LOCATEVALUE=0 RECORD=1 DIRECTION=0
check "passes over the deleted record" has "<CENTER>e2e - Not Found </CENTER>"
fetch undelete quillant FILEBASE=QUILLANT FUNCTION=DELETE PAGE=2
check "reports the record live again" has "<CENTER>Page Record Marked UnDeleted</CENTER>"
check "keeps the record count" count_is 2

fetch update quillant FILEBASE=QUILLANT FUNCTION=UPDATE RECORD=2
check "opens the entry form titled Update" has "<TITLE>The Quillant - Update</TITLE>"
check "posts MODIFY for record 2" \
  eval 'has "<INPUT TYPE=\"HIDDEN\" NAME=\"FUNCTION\" VALUE=\"MODIFY\">" && has "<INPUT TYPE=\"HIDDEN\" NAME=\"RECORD\" VALUE=\"2\">"'
check "prefills the stored values" has '<INPUT TYPE="TEXT" NAME="USER" VALUE="E2E User" SIZE="40" MAXLENGTH="40">'
fetch modify quillant FILEBASE=QUILLANT FUNCTION=MODIFY RECORD=2 "HOST=host.example" \
  "ADDRESS=192.0.2.7" "USER=Edited User" "IDENT=" "BROWSER=edited"
check "shows the saved record 2" has '<CENTER><B>Page #</B> 2 <B> of </B> 2</CENTER>'
check "shows the edited value" has "<B>Remote User </B> Edited User"
check "stores an emptied field as No Entry" has "<B>Remote Ident </B> No Entry"
check "rewrites in place" count_is 2

# --- both programs, one visitor file -----------------------------------------------------
fetch viewer-read dunmere FILEBASE=DUNMERE FUNCTION=READGOTO RECORD=2
check "reads the front program's edit" has "<B>Remote User </B> Edited User"
check "posts back to the viewer" has '<INPUT TYPE="HIDDEN" NAME="FILEBASE" VALUE="DUNMERE">'
fetch viewer-new dunmere FILEBASE=DUNMERE FUNCTION=NEW "HOST=viewer.example" "ADDRESS=" \
  "USER=Viewer Entry" "IDENT=" "BROWSER="
check "appends record 3" has '<CENTER><B>Page #</B> 3 <B> of </B> 3</CENTER>'
fetch front-reads-viewer quillant FILEBASE=QUILLANT FUNCTION=READGOTO RECORD=3
check "front program reads the viewer's record" has "<B>Remote User </B> Viewer Entry"
fetch viewer-revisit dunmere
check "viewer visit records nothing" count_is 3
check "both programs keep one visitor file" one_visitor_file

current=concurrent-visits
visits=()
for _ in $(seq 1 12); do
  curl -sS -o /dev/null "$SERVER_URL/quillant/quillant.exe?" &
  visits+=($!)
done
wait "${visits[@]}"
check "twelve visits at once add twelve records" count_is 15

# --- the owner's pages --------------------------------------------------------------------
current="owner-pages"
asks_for_password() {
  [ "$status" = 401 ] && grep -qi '^WWW-Authenticate: Basic' "$WORK_DIR/answer.headers" &&
    ! grep -qF "Remote Address" "$WORK_DIR/answer.html"
}
status=$(answer_status dunmere)
check "the viewer asks for a password without credentials (401, Basic)" asks_for_password
status=$(answer_status dunmere -u "$OWNER_NAME:wrong-$OWNER_PASSWORD")
check "the viewer refuses a wrong password" asks_for_password
status=$(answer_status dunmere -u "intruder:$OWNER_PASSWORD")
check "the viewer refuses an unknown name" asks_for_password
status=$(answer_status dunmere --data-urlencode FILEBASE=DUNMERE --data-urlencode FUNCTION=NEW \
                               --data-urlencode USER=Intruder)
check "a new entry posted without credentials is refused" asks_for_password
status=$(answer_status dunmere --data-urlencode FILEBASE=DUNMERE --data-urlencode FUNCTION=DELETE \
                               --data-urlencode PAGE=3)
check "a delete posted without credentials is refused" asks_for_password
check "neither reached the visitor file" count_is 15
fetch owner-reads dunmere FILEBASE=DUNMERE FUNCTION=READGOTO RECORD=3
check "the owner's delete was not done by the refused one" has "<B>Remote User </B> Viewer Entry"
status=$(answer_status quillant)
check "the front program stays open to visitors" status_is 200
check "and records the visit" count_is 16
current=report
if [ "$E2E_REPORT" -eq 1 ]; then
  status=$(answer_status quillant-report)
  check "asks for a password without credentials (401, Basic)" asks_for_password
  status=$(answer_status quillant-report "${owner[@]}")
  check "answers the owner with 200" status_is 200
  check "answers the owner with an HTML page" grep -qi '^Content-type: text/html' "$WORK_DIR/answer.headers"
else
  echo "ok - report: # SKIP $build/bin/quillant-report is not built"
fi

# --- a burst of visits -------------------------------------------------------------------
current=burst
# Each visit comes from an address of its own on the loopback network, so the visitor file
# must hold each of the 32 addresses exactly once.
stored_values() {  # stored_values FIELD: the field of each record, one a line
  python3 - "$(visitor_file)" "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
count, header, width = struct.unpack("<IHH", data[4:12])
fields, at = [], 32
while data[at] != 0x0D:
    fields.append((data[at:at + 11].split(b"\0")[0].decode(), data[at + 16]))
    at += 32
offset = 1
for name, size in fields:
    if name == sys.argv[2]:
        break
    offset += size
for n in range(count):
    record = data[header + n * width:header + (n + 1) * width]
    print(record[offset:offset + size].decode("latin-1").strip())
PY
}
before_burst=$(record_count)
burst=()
for n in $(seq 10 41); do
  curl -sS -o "$WORK_DIR/burst-$n.html" -w '%{http_code}\n' --interface "127.0.0.$n" \
       "$SERVER_URL/quillant/quillant.exe?" >"$WORK_DIR/burst-$n.status" &
  burst+=($!)
done
wait "${burst[@]}"
check "32 simultaneous visits all answer 200" \
  eval '[ "$(cat "$WORK_DIR"/burst-*.status | sort -u)" = 200 ]'
check "all 32 show the main menu" eval '[ "$(grep -l "<TITLE>The Quillant</TITLE>" "$WORK_DIR"/burst-*.html | wc -l)" -eq 32 ]'
check "the visitor file grows by 32" count_is $((before_burst + 32))
each_address_once() {
  local stored; stored=$(stored_values ADDRESS | grep -E '^127\.0\.0\.([1-3][0-9]|4[01])$' | sort)
  [ "$stored" = "$(seq 10 41 | sed 's/^/127.0.0./' | sort)" ]
}
check "each of the 32 addresses is stored exactly once" each_address_once

# --- the front program's commands are the owner's ------------------------------------------
current="owner-login"
front_get() {  # front_get QUERY [CURL ARGUMENT...]: the status of a GET of the front program
  local query=$1; shift
  curl -sS -o "$WORK_DIR/answer.html" -D "$WORK_DIR/answer.headers" -w '%{http_code}' "$@" \
       "$SERVER_URL/quillant/quillant.exe?$query"
}
snapshot() { cp "$(visitor_file)" "$WORK_DIR/before.dbf"; }
unchanged() { cmp -s "$(visitor_file)" "$WORK_DIR/before.dbf"; }
refused_with() {  # refused_with STATUS-TEXT: 403 and the error page saying so
  [ "$status" = 403 ] && grep -qF "<CENTER>$1</CENTER>" "$WORK_DIR/answer.html" &&
    grep -qF "<TITLE>The Quillant - Error</TITLE>" "$WORK_DIR/answer.html"
}
snapshot
status=$(front_get 'FILEBASE=QUILLANT&MENU=LIST')
check "an anonymous LIST is refused (403, Owner Login Required)" refused_with "Owner Login Required"
status=$(front_get 'FILEBASE=QUILLANT&FUNCTION=READGOTO&RECORD=1')
check "an anonymous READGOTO is refused" refused_with "Owner Login Required"
status=$(answer_status quillant --data 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=3')
check "an anonymous DELETE is refused" refused_with "Owner Login Required"
status=$(answer_status quillant \
           --data 'FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=forged&ADDRESS=6.6.6.6&USER=x&IDENT=x&BROWSER=x')
check "an anonymous MODIFY is refused" refused_with "Owner Login Required"
status=$(answer_status quillant -u "$OWNER_NAME:wrong-$OWNER_PASSWORD" --data 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=3')
check "a DELETE with a wrong password asks for the password (401)" asks_for_password
status=$(answer_status quillant -H 'Authorization: Bearer forged' --data 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=3')
check "a DELETE with credentials of another scheme is answered 401" status_is 401
check "none of them changed the visitor file" unchanged
status=$(front_get 'FILEBASE=QUILLANT&FUNCTION=READGOTO&RECORD=3' "${owner[@]}")
check "the owner's READGOTO answers 200" eval 'status_is 200 && grep -qF "<B>Remote User </B> Viewer Entry" "$WORK_DIR/answer.html"'

current="forged-user"
# The name of a visit is the server's checked login, or none: a password nobody checked is no name.
before_forged=$(record_count)
status=$(answer_status quillant -u "$OWNER_NAME:forged")
stores_no_forged_user() {
  if [ "$status" = 401 ]; then count_is "$before_forged"
  else status_is 200 && count_is $((before_forged + 1)) && [ -z "$(stored_values USER | tail -n 1)" ]; fi
}
check "a visit with a wrong password stores no user (401, or a blank user)" stores_no_forged_user
stores_owner_name() {
  local before; before=$(record_count)
  status=$(answer_status quillant "${owner[@]}")
  status_is 200 && count_is $((before + 1)) && [ "$(stored_values USER | tail -n 1)" = "$OWNER_NAME" ]
}
check "the owner's own visit stores the owner's name" stores_owner_name

current=frames
frames_refused() {
  grep -qix 'X-Frame-Options: DENY.' "$WORK_DIR/answer.headers" &&
    grep -qix "Content-Security-Policy: frame-ancestors 'none'." "$WORK_DIR/answer.headers"
}
status=$(answer_status dunmere "${owner[@]}")
check "the viewer may not be framed (X-Frame-Options, frame-ancestors)" frames_refused
status=$(front_get 'FILEBASE=QUILLANT&MENU=LIST' "${owner[@]}")
check "nor the front program's commands for the owner" frames_refused
if [ "$E2E_REPORT" -eq 1 ]; then
  status=$(answer_status quillant-report "${owner[@]}")
  check "nor the report" frames_refused
fi

current="cross-site"
snapshot
status=$(answer_status dunmere "${owner[@]}" -H 'Origin: http://127.0.0.1:1' --data 'FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=3')
check "a DELETE posted from another origin is refused (403)" refused_with "Cross-Site Request Refused"
status=$(answer_status quillant "${owner[@]}" -H 'Sec-Fetch-Site: cross-site' --data 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=3')
check "a DELETE the browser calls cross-site is refused (403)" refused_with "Cross-Site Request Refused"
status=$(answer_status quillant "${owner[@]}" -H 'Sec-Fetch-Site: same-site' --data 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=3')
check "a DELETE from a sibling site (same-site) is refused (403)" refused_with "Cross-Site Request Refused"
check "neither changed the visitor file" unchanged
post_only() {  # 405, Allow: POST and the error page saying why
  [ "$status" = 405 ] && grep -qix 'Allow: POST.' "$WORK_DIR/answer.headers" &&
    grep -qF "<CENTER>Change By GET Refused</CENTER>" "$WORK_DIR/answer.html"
}
status=$(front_get 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=3' "${owner[@]}" -H 'Sec-Fetch-Site: same-site')
check "a DELETE by GET (a link or an image) is refused (405, Allow: POST)" post_only
status=$(curl -sS -o "$WORK_DIR/answer.html" -D "$WORK_DIR/answer.headers" -w '%{http_code}' "${owner[@]}" \
           "$SERVER_URL/quillant/dunmere.exe?FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=3&HOST=by-get&ADDRESS=a&USER=u&IDENT=i&BROWSER=b")
check "a MODIFY by GET through the viewer is refused (405)" post_only
check "nor did they" unchanged
status=$(answer_status dunmere "${owner[@]}" -H "Origin: $SERVER_URL" -H 'Sec-Fetch-Site: same-origin' \
           --data 'FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=3')
check "the same DELETE from the site's own page is done" \
  eval 'status_is 200 && grep -qF "<CENTER>Page Record Marked Deleted</CENTER>" "$WORK_DIR/answer.html"'
status=$(answer_status dunmere "${owner[@]}" --data 'FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=3')
check "and undone from a client that names no origin" unchanged

# --- bodies larger than the programs read ------------------------------------------------
current=large-post
# The programs read at most 65535 bytes of a form; the servers refuse more before starting them.
before_large=$(record_count)
big_body() { head -c "$1" /dev/zero | tr '\0' 'A' | sed 's/^/FILEBASE=QUILLANT\&FUNCTION=NEW\&USER=/'; }
big_body 70000 >"$WORK_DIR/body-70k"
big_body 4000000 >"$WORK_DIR/body-4m"
check "a form of 70,000 bytes is refused with 413" \
  eval '[ "$(answer_status quillant --data-binary @"$WORK_DIR/body-70k")" = 413 ]'
check "a form of 4 MB is refused with 413" \
  eval '[ "$(answer_status quillant --data-binary @"$WORK_DIR/body-4m")" = 413 ]'
check "a chunked form of 4 MB without a length is refused (411 or 413)" \
  eval '[[ "$(answer_status quillant -H "Transfer-Encoding: chunked" --data-binary @"$WORK_DIR/body-4m")" == 41[13] ]]'
check "a form of 4 MB to the viewer with credentials is refused with 413" \
  eval '[ "$(answer_status dunmere "${owner[@]}" --data-binary @"$WORK_DIR/body-4m")" = 413 ]'
check "none of them stored anything" count_is "$before_large"
check "the server answers the next visit" eval '[ "$(answer_status quillant)" = 200 ]'
check "which is recorded" count_is $((before_large + 1))

# --- the environment a program starts with -----------------------------------------------
current=environment
probe=$WORK_DIR/cgi_probe
if command -v cc >/dev/null && cc -O1 -o "$probe" "$E2E_REPO/tests/e2e/cgi_probe.c"; then
  # The probe stands in for the programs under their own names, then they are put back.
  for program in quillant dunmere; do
    cp -p "$SITE_DIR/$program.exe" "$WORK_DIR/$program.saved"
    install -m 0755 "$probe" "$SITE_DIR/$program.exe"
  done
  probe_get() { curl -sS -A "probe-agent/1.0" "$@"; }
  probe_get "$SERVER_URL/quillant/quillant.exe?" >"$WORK_DIR/probe-get.txt"
  probe_form='FILEBASE=QUILLANT&MENU=LIST&USER=a%20b'
  probe_get --data "$probe_form" -H 'Origin: http://elsewhere.example' -H 'Sec-Fetch-Site: cross-site' \
    "$SERVER_URL/quillant/quillant.exe?" >"$WORK_DIR/probe-post.txt"
  probe_get "${owner[@]}" "$SERVER_URL/quillant/dunmere.exe?" >"$WORK_DIR/probe-owner.txt"
  probe_get "${owner[@]}" --data "$probe_form" "$SERVER_URL/quillant/quillant.exe?" >"$WORK_DIR/probe-front.txt"
  for program in quillant dunmere; do
    install -m 0755 "$WORK_DIR/$program.saved" "$SITE_DIR/$program.exe"
  done
  value() { sed -n "s/^$2=//p" "$WORK_DIR/probe-$1.txt"; }
  site_real=$(cd "$SITE_DIR" && pwd -P)
  echo "# $E2E_SERVER starts a program with:"; sed 's/^/#   /' "$WORK_DIR/probe-post.txt"
  echo "# and the viewer, given the owner's credentials, with:"; sed 's/^/#   /' "$WORK_DIR/probe-owner.txt"
  # The programs find their folder from argument 0, or take the current folder for a bare name.
  finds_its_folder() {
    local argv0 cwd; argv0=$(value get argv0) cwd=$(value get cwd)
    [ "$cwd" = "$site_real" ] &&
      { [ "$argv0" = "$SITE_DIR/quillant.exe" ] || [ "$argv0" = "$site_real/quillant.exe" ] ||
        [ "$argv0" = quillant.exe ]; }
  }
  check "argument 0 names the program in the site folder, the current folder" finds_its_folder
  check "the current folder is the site folder" eval '[ "$(value get cwd)" = "$site_real" ]'
  check "REMOTE_ADDR is the client's address" eval '[ "$(value get REMOTE_ADDR)" = 127.0.0.1 ]'
  check "REMOTE_HOST is absent (no name lookups) or names the client" \
    eval '! grep -q "^REMOTE_HOST=" "$WORK_DIR/probe-get.txt" || [ -n "$(value get REMOTE_HOST)" ]'
  check "the GET has method GET and the empty query" \
    eval '[ "$(value get REQUEST_METHOD)" = GET ] && grep -qx "QUERY_STRING=" "$WORK_DIR/probe-get.txt"'
  check "the POST's CONTENT_LENGTH counts the form's bytes" eval '[ "$(value post CONTENT_LENGTH)" = ${#probe_form} ]'
  check "and the whole body arrives on standard input" eval '[ "$(value post body)" = ${#probe_form} ]'
  check "the POST has the form content type the programs require" \
    eval '[ "$(value post CONTENT_TYPE)" = application/x-www-form-urlencoded ]'
  check "the browser's name arrives as HTTP_USER_AGENT" eval '[ "$(value get HTTP_USER_AGENT)" = probe-agent/1.0 ]'
  check "the viewer learns the owner's name" eval '[ "$(value owner REMOTE_USER)" = "$OWNER_NAME" ]'
  check "so does the front program, with AUTH_TYPE Basic" \
    eval '[ "$(value front REMOTE_USER)" = "$OWNER_NAME" ] && [ "$(value front AUTH_TYPE)" = Basic ]'
  check "a request without credentials has no REMOTE_USER or AUTH_TYPE" \
    eval '! grep -q "^\(REMOTE_USER\|AUTH_TYPE\)=" "$WORK_DIR/probe-get.txt" "$WORK_DIR/probe-post.txt"'
  check "HTTP_HOST names the server as the browser asked for it" eval '[ "$(value post HTTP_HOST)" = "${SERVER_URL#http://}" ]'
  check "HTTP_ORIGIN and HTTP_SEC_FETCH_SITE arrive as sent" \
    eval '[ "$(value post HTTP_ORIGIN)" = http://elsewhere.example ] && [ "$(value post HTTP_SEC_FETCH_SITE)" = cross-site ]'
  check "the scheme is http: REQUEST_SCHEME http or absent, no HTTPS" \
    eval '[[ "$(value post REQUEST_SCHEME)" =~ ^(http)?$ ]] && ! grep -q "^HTTPS=" "$WORK_DIR/probe-post.txt"'
  if [ "$(id -u)" -eq 0 ]; then
    check "started as root, the programs run as another user" eval '[ "$(value get uid)" != 0 ] && [ "$(value owner uid)" != 0 ]'
  fi
  check "the password itself reaches no program" \
    eval '! grep -q "^HTTP_AUTHORIZATION=." "$WORK_DIR/probe-owner.txt" && ! grep -qF "$OWNER_PASSWORD" "$WORK_DIR"/probe-*.txt'
  check "the programs are back in place" eval 'cmp -s "$SITE_DIR/quillant.exe" "$build/bin/quillant"'
else
  echo "ok - environment: # SKIP no C compiler for tests/e2e/cgi_probe.c"
fi

# --- what the server hands out -----------------------------------------------------------
current=logo
status=$(curl -sS -o "$WORK_DIR/logo.gif" -D "$WORK_DIR/logo.headers" -w '%{http_code}' \
              "$SERVER_URL/quillant/quillogo.gif")
check "answers 200" status_is 200
check "is served as image/gif" grep -qi '^Content-Type: image/gif' "$WORK_DIR/logo.headers"
check "is the project's logo" cmp -s "$WORK_DIR/logo.gif" "$E2E_REPO/deploy/quillogo.gif"
check "is what deploy/make_logo.py draws" \
  python3 "$E2E_REPO/deploy/make_logo.py" --check "$E2E_REPO/deploy/quillogo.gif"

current=pixel
if [ "$E2E_PIXEL" -eq 1 ]; then
  before_pixel=$(record_count)
  check "answers the 1x1 GIF byte for byte, image/gif, Cache-Control: no-store" \
    pixel_answered "$SERVER_URL/quillant/quillant-pixel.exe" "$WORK_DIR/pixel.gif" -A pixel-agent/1.0
  check "stores one visit" count_is $((before_pixel + 1))
  check "stores it with the client's address and browser" \
    eval '[ "$(stored_values ADDRESS | tail -n 1)" = 127.0.0.1 ] && [ "$(stored_values BROWSER | tail -n 1)" = pixel-agent/1.0 ]'
  # Browsers send the owner's cached credentials to the whole folder, stale ones too.
  check "asks for no login, even with a wrong password" \
    eval '[ "$(answer_status quillant-pixel -u "$OWNER_NAME:wrong")" = 200 ] && count_is $((before_pixel + 2)) &&
          [ -z "$(stored_values USER | tail -n 1)" ]'
else
  echo "ok - pixel: # SKIP $build/bin/quillant-pixel is not built"
fi

current=refused
refused() { [ "$(curl -sS -o /dev/null -w '%{http_code}' "$SERVER_URL$1")" != 200 ]; }
check "the visitor file is not downloadable" refused "/quillant/$(basename "$(visitor_file)")"
check "the error log name is not served" refused /quillant/quillant.ERR
check "the sibling programs are not served here" refused /quillant/brenmoor.exe?
# Files an owner may leave beside the programs; they exist, so only the server stands between.
printf 'copy' >"$SITE_DIR/quillant-backup.tar.gz"
printf 'copy' >"$SITE_DIR/visitors.zip"
cp "$(visitor_file)" "$SITE_DIR/quillant.DBF.bak"
forbidden() {  # 403 or 404, and none of the file
  local answer
  answer=$(curl -sS --path-as-is -o "$WORK_DIR/refused.out" -w '%{http_code}' "$SERVER_URL$1")
  [[ $answer == 40[34] ]] && ! grep -qa '^copy' "$WORK_DIR/refused.out" &&
    ! cmp -s "$WORK_DIR/refused.out" "$(visitor_file)"
}
for path in "/quillant/$(basename "$(visitor_file)")" /quillant/quillant.DBF.bak \
            /quillant/quillant-backup.tar.gz /quillant/visitors.zip /quillant/quillant.ERR \
            /quillant/ /quillant/quillant%2eDBF /quillant/./quillant.DBF \
            /quillant/quillant.exe/../quillant.DBF /quillant//quillant.DBF /quillant/QUILLANT.DBF \
            /quillant/quillant.exe/QUILLANT.DBF; do
  check "refuses $path (403 or 404)" forbidden "$path"
done
current=favicon
# The logo for /favicon.ico, and for no longer URL that starts so.
printf 'copy' >"$SITE_DIR/quillogo.gif.secret"
check "/favicon.ico is the logo" \
  eval 'curl -sS -o "$WORK_DIR/favicon.ico" "$SERVER_URL/favicon.ico" &&
        cmp -s "$WORK_DIR/favicon.ico" "$E2E_REPO/deploy/quillogo.gif"'
for path in /favicon.ico.secret /favicon.icox /favicon.ico/ /favicon.ico/x; do
  check "refuses $path (403 or 404)" forbidden "$path"
done
rm -f "$SITE_DIR/quillogo.gif.secret"
current=root
check "/ redirects to the front program" \
  eval '[ "$(curl -sS -o /dev/null -w "%{redirect_url}" "$SERVER_URL/")" = "$SERVER_URL/quillant/quillant.exe" ]'

current=error-logs
# The first open of the missing visitor file is logged before the file is created; any other
# entry is a storage failure somewhere above.
error_logs() { find "$SITE_DIR" -maxdepth 1 -iname '*.err' | sort; }
only_first_open_logged() {
  [ "$(error_logs)" = "$SITE_DIR/quillant.ERR" ] &&
    [ "$(tr -d '\r' <"$SITE_DIR/quillant.ERR" | sed -n '3,4p')" = "$(visitor_file)"$'\n'"Can't Append File" ] &&
    [ "$(tr -d '\r' <"$SITE_DIR/quillant.ERR" | wc -l)" -eq 4 ]
}
check "only the first open of the missing visitor file was logged" only_first_open_logged
only_first_open_logged || for log in $(error_logs); do echo "# $log:"; tr -d '\r' <"$log" | sed 's/^/#   /'; done

current=private
# scripts/serve ran under umask 000 (start_site_server): the modes are its own.
check "the server's error.log and access.log are 0640" \
  eval '[ "$(stat -c %a "$WORK_DIR/run/error.log") $(stat -c %a "$WORK_DIR/run/access.log")" = "640 640" ]'
check "the access log holds the visits" grep -q 'GET /quillant/quillant.exe' "$WORK_DIR/run/access.log"
sockets=$(find "$WORK_DIR/run" -type s)
[ "$E2E_SERVER" = lighttpd ] || check "the server has its sockets in the runtime folder" [ -n "$sockets" ]
for socket in $sockets; do
  check "${socket#"$WORK_DIR/run/"} is the serving user's alone, or its group's too" private_socket "$socket"
done
if [ "$(id -u)" -eq 0 ]; then
  check "started as root, no worker, fcgiwrap or program runs as root" no_root_helpers "$SERVER_PID"
fi

current=ctrl-c
check "$E2E_SERVER stops cleanly" stop_site_server
check "leaves no pid file or socket in its runtime folder" \
  eval '[ -z "$(find "$WORK_DIR/run" \( -name "*.pid" -o -type s \) -print)" ]'
remove_work_dir

# --- without a password file ----------------------------------------------------------------
current=open
QUILLANT_OPEN_COMMANDS=1 start_site_server --open
check "serve says the owner's pages are open" grep -q 'WARNING: the viewer and the report are open' "$WORK_DIR/serve.log"
check "and that the front program's commands are" grep -q 'WARNING: QUILLANT_OPEN_COMMANDS=1' "$WORK_DIR/serve.log"
check "a visit with credentials nobody checks stores no user" \
  eval '[ "$(answer_status quillant -u owner:forged)" = 200 ] && [ -z "$(stored_values USER | tail -n 1)" ]'
check "QUILLANT_OPEN_COMMANDS=1 lets anyone list through the front program" \
  eval '[ "$(answer_status quillant --data "FILEBASE=QUILLANT&MENU=LIST")" = 200 ] &&
        grep -qF "<TITLE>The Quillant - List</TITLE>" "$WORK_DIR/answer.html"'
check "the viewer answers without credentials" eval '[ "$(answer_status dunmere)" = 200 ]'
check "the front program answers" eval '[ "$(answer_status quillant)" = 200 ]'
check "the visitor file is still refused" refused "/quillant/$(basename "$(visitor_file)")"
check "$E2E_SERVER stops cleanly" stop_site_server

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
