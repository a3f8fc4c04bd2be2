# The package's Apache configuration: deploy/apache-quillant.conf with the package's folders
# (the programs' SITE, the visitor data's DATA, the spool's SPOOL) and password file, and a
# head that says how the package is used instead of the source tree's install steps.
#   cmake -DIN=deploy/apache-quillant.conf -DOUT=quillant.conf -DSITE=... -DDATA=... \
#         -DSPOOL=... -DPASSWORDS=... -P this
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
# The data folder and the spool are the package's alone: defined before the password
# file's block.
set(passwords_block "<IfDefine !QUILLANT_PASSWORDS>")
string(FIND "${text}" "${passwords_block}" at)
if(at EQUAL -1 OR NOT text MATCHES "SetEnv QUILLANT_DATA"
   OR NOT text MATCHES "SetEnv QUILLANT_SPOOL")
  message(FATAL_ERROR "${IN}: expected a '${passwords_block}' block, a SetEnv QUILLANT_DATA and "
                      "a SetEnv QUILLANT_SPOOL")
endif()
set(package_defines)
foreach(pair "QUILLANT_DATA;${DATA}" "QUILLANT_SPOOL;${SPOOL}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  string(APPEND package_defines "<IfDefine !${name}>\n    Define ${name} ${value}\n</IfDefine>\n")
endforeach()
string(REPLACE "${passwords_block}" "${package_defines}${passwords_block}" text "${text}")
string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
set(head [=[
# Apache 2.4 configuration of The Quillant's Debian package (mod_cgid or mod_cgi): the URL
# folder /quillant/ runs the programs of @SITE@, where dpkg keeps them; they keep the
# visitor file, its archives and the error logs in @DATA@ (QUILLANT_DATA), and visits the
# visitor file could not take wait in @SPOOL@ (QUILLANT_SPOOL). The viewer and the report
# ask for a name and password from @PASSWORDS@:
#   htpasswd -c -B @PASSWORDS@ owner && chgrp www-data @PASSWORDS@ && chmod 0640 @PASSWORDS@
#   a2enmod cgid auth_basic authn_file authz_user headers reqtimeout && a2enconf quillant && systemctl reload apache2
# /usr/share/doc/quillant/README.Debian has the rest.
]=])
string(REPLACE "@SITE@" "${SITE}" head "${head}")
string(REPLACE "@DATA@" "${DATA}" head "${head}")
string(REPLACE "@SPOOL@" "${SPOOL}" head "${head}")
string(REPLACE "@PASSWORDS@" "${PASSWORDS}" head "${head}")
file(WRITE "${OUT}" "${head}${text}")
