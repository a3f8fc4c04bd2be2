#!/usr/bin/env bash
# Drives both programs through a real web server (lighttpd, started by scripts/serve) with curl:
# the visit, every command's first page and each command, both programs on one visitor file,
# the logo, and what the server must refuse to hand out. Serves its own throwaway site on a free
# port and stops it at the end.
#
#   tests/e2e/http_test.sh [--server lighttpd] [BUILD_DIR]   (default REPO/build; programs built)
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
  status=$(curl -sS -A "e2e-agent/1.0 <curl>" -o "$body" -D "$body.headers" -w '%{http_code}' \
                "${form[@]}" "$SERVER_URL/quillant/$program.exe?")
  check "answers 200" status_is 200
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

# --- what the server hands out -----------------------------------------------------------
current=logo
status=$(curl -sS -o "$WORK_DIR/logo.gif" -D "$WORK_DIR/logo.headers" -w '%{http_code}' \
              "$SERVER_URL/quillant/quillogo.gif")
check "answers 200" status_is 200
check "is served as image/gif" grep -qi '^Content-Type: image/gif' "$WORK_DIR/logo.headers"
check "is the project's logo" cmp -s "$WORK_DIR/logo.gif" "$E2E_REPO/deploy/quillogo.gif"
check "is what deploy/make_logo.py draws" \
  python3 "$E2E_REPO/deploy/make_logo.py" --check "$E2E_REPO/deploy/quillogo.gif"

current=refused
refused() { [ "$(curl -sS -o /dev/null -w '%{http_code}' "$SERVER_URL$1")" != 200 ]; }
check "the visitor file is not downloadable" refused "/quillant/$(basename "$(visitor_file)")"
check "the error log name is not served" refused /quillant/quillant.ERR
check "the sibling programs are not served here" refused /quillant/brenmoor.exe?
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

current=ctrl-c
check "$E2E_SERVER stops cleanly" stop_site_server

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
