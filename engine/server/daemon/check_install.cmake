# Installs the build into a scratch folder (DESTDIR) and checks that the
# service's files are all there and agree with one another: the unit starts
# the installed program with the settings file, runs as the user of the
# sysusers.d file, works in that user's home, its state directory, where the
# logrotate sample rotates the log the sample settings name; the unit is
# sandboxed and raises the descriptor limit.
#   cmake -DBUILD_DIR= -DSCRATCH= -DPREFIX= -DBINDIR= -DDOCDIR= -DSETTINGS_FILE= -P check_install.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(ENV{DESTDIR} "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()

set(unit "${SCRATCH}${PREFIX}/lib/systemd/system/velqor-server.service")
set(sysusers "${SCRATCH}${PREFIX}/lib/sysusers.d/velqor-server.conf")
set(settings "${SCRATCH}${DOCDIR}/samples/velqor-server.conf")
set(logrotate "${SCRATCH}${DOCDIR}/samples/velqor-server")
foreach(file "${SCRATCH}${BINDIR}/velqor-server" "${SCRATCH}${BINDIR}/velqor-admin" "${unit}" "${sysusers}"
             "${settings}" "${logrotate}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The programs run from where they were placed: velqor-server stops with
# status 2 on a settings file it cannot read.
execute_process(COMMAND "${SCRATCH}${BINDIR}/velqor-server" "${SCRATCH}/no-such.conf" RESULT_VARIABLE status
  OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "the installed velqor-server does not run: ${status}")
endif()
execute_process(COMMAND "${SCRATCH}${BINDIR}/velqor-admin" --help RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed velqor-admin does not run: ${status}")
endif()

# The value of the first line "Key=value" (Key = value in the settings).
function(read_key file key variable)
  file(STRINGS "${file}" lines REGEX "^${key} *=")
  if(NOT lines)
    message(FATAL_ERROR "no ${key} in ${file}")
  endif()
  list(GET lines 0 line)
  string(REGEX REPLACE "^${key} *= *" "" value "${line}")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

file(READ "${unit}" unitText)
if(unitText MATCHES "@[A-Za-z_]+@")
  message(FATAL_ERROR "the unit keeps a placeholder: ${CMAKE_MATCH_0}")
endif()
read_key("${unit}" ExecStart start)
if(NOT start STREQUAL "${BINDIR}/velqor-server ${SETTINGS_FILE}")
  message(FATAL_ERROR "the unit starts something else: ${start}")
endif()
read_key("${unit}" User user)
read_key("${unit}" StateDirectory state)
read_key("${unit}" WorkingDirectory working)
if(NOT working STREQUAL "/var/lib/${state}")
  message(FATAL_ERROR "the unit works in ${working}, not in its state directory /var/lib/${state}")
endif()

# What a database service takes: files for its user and group alone,
# descriptors for many tables and sessions, and a sandbox.
foreach(setting "UMask=0027" "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" "NoNewPrivileges=yes")
  string(REGEX MATCH "^[^=]+" key "${setting}")
  read_key("${unit}" ${key} value)
  if(NOT "${key}=${value}" STREQUAL setting)
    message(FATAL_ERROR "the unit sets ${key}=${value}, not ${setting}")
  endif()
endforeach()
read_key("${unit}" LimitNOFILE descriptors)
if(NOT descriptors MATCHES "^[0-9]+$" OR descriptors LESS 65536)
  message(FATAL_ERROR "the unit allows ${descriptors} descriptors, fewer than 65536")
endif()
read_key("${unit}" SystemCallFilter filter)

file(STRINGS "${sysusers}" users REGEX "^u ")
if(NOT users MATCHES "^u ${user} - \"[^\"]*\" ${working}$")
  message(FATAL_ERROR "the sysusers.d file does not make the user ${user} at home in ${working}: ${users}")
endif()

read_key("${settings}" LogFile log)
file(STRINGS "${logrotate}" rotated REGEX "^/")
if(NOT rotated STREQUAL "${working}/${log} {")
  message(FATAL_ERROR "the logrotate sample rotates ${rotated}, not ${working}/${log}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
