# The package's Apache configuration: deploy/apache-quillant.conf with the package's site
# folder and password file, and a head that says how the package is used instead of the
# source tree's install steps.
#   cmake -DIN=deploy/apache-quillant.conf -DOUT=quillant.conf -DSITE=... -DPASSWORDS=... -P this
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" text)
foreach(pair "QUILLANT_SITE;${SITE}" "QUILLANT_PASSWORDS;${PASSWORDS}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  string(REGEX MATCHALL "Define ${name} [^\n]*" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${IN}: expected one 'Define ${name} ...' line, found ${count}")
  endif()
  string(REGEX REPLACE "Define ${name} [^\n]*" "Define ${name} ${value}" text "${text}")
endforeach()
string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
set(head [=[
# Apache 2.4 configuration of The Quillant's Debian package (mod_cgid or mod_cgi): the URL
# folder /quillant/ is the site folder @SITE@, where the package keeps
# copies of the programs and the programs keep the visitor file. The viewer and the report ask
# for a name and password from @PASSWORDS@:
#   htpasswd -c -B @PASSWORDS@ owner && chgrp www-data @PASSWORDS@ && chmod 0640 @PASSWORDS@
#   a2enmod cgid auth_basic authn_file authz_user headers reqtimeout && a2enconf quillant && systemctl reload apache2
# /usr/share/doc/quillant/README.Debian has the rest.
]=])
# The package's spool, on the local disk.
if(SPOOL)
  string(APPEND head "Define QUILLANT_SPOOL ${SPOOL}\n")
endif()
string(REPLACE "@SITE@" "${SITE}" head "${head}")
string(REPLACE "@PASSWORDS@" "${PASSWORDS}" head "${head}")
file(WRITE "${OUT}" "${head}${text}")
