# Builds the two Debian packages of a build folder into a temporary folder and checks them:
#   - each file list holds its programs, manual pages, copyright and changelog (the windows'
#     package also the desktop entry and the icon), and no file is in both;
#   - the control data: voriz-azivaz-cli depends on nothing of a desktop (no Qt Gui or
#     Widgets, no platform plugins, no fonts), voriz-azivaz depends on it at the same version
#     and on what the windows load at run time;
#   - ldd of each command line program as packaged: Qt Core, and no Gui, Widgets, X, GL or
#     font library;
#   - what apt would install for voriz-azivaz-cli on a machine with nothing installed at all
#     (its whole dependency closure) holds no desktop library and no font;
#   - both packages install side by side (dpkg into a throwaway root, as root);
#   - every mode is as Debian expects it (folders 0755, programs 0755, other files 0644);
#   - lintian passes both (errors and warnings fail).
# The packages are built as a shared build folder builds them: in a folder with the
# set-group-ID bit and with umask 002; their modes must not depend on either.
#   cmake -DBUILD_DIR=build -P scripts/check-package.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD_DIR)
  message(FATAL_ERROR "BUILD_DIR is not set")
endif()
set(out ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})
execute_process(COMMAND chmod 2775 ${out} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot give ${out} the set-group-ID bit")
endif()
execute_process(COMMAND sh -c "umask 002 && exec \"$0\" -G DEB -B \"$1\" --config \"$2\""
                        cpack ${out} ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${log}")
endif()
file(GLOB cli ${out}/voriz-azivaz-cli_*.deb)
file(GLOB desktop ${out}/voriz-azivaz_*.deb)
file(GLOB debs ${out}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 2 OR NOT cli OR NOT desktop)
  message(FATAL_ERROR "expected voriz-azivaz-cli and voriz-azivaz in ${out}, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -f ${cli} Version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)

set(missing "")
# Files: each package's own, and none in both.
function(check_files deb)
  execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE files)
  foreach(f ${ARGN})
    string(FIND "${files}" " ${f}\n" at)
    if(at EQUAL -1)
      list(APPEND missing "${deb}: ${f}")
    endif()
  endforeach()
  set(missing ${missing} PARENT_SCOPE)
endfunction()
check_files(${cli} ./usr/bin/voriz-batch ./usr/bin/voriz-isql ./usr/bin/voriz-copy
            ./usr/share/man/man1/voriz-batch.1.gz ./usr/share/man/man1/voriz-isql.1.gz
            ./usr/share/man/man1/voriz-copy.1.gz
            ./usr/share/doc/voriz-azivaz-cli/copyright ./usr/share/doc/voriz-azivaz-cli/changelog.gz)
check_files(${desktop} ./usr/bin/voriz_azivaz ./usr/share/applications/voriz_azivaz.desktop
            ./usr/share/man/man1/voriz_azivaz.1.gz
            ./usr/share/doc/voriz-azivaz/copyright ./usr/share/doc/voriz-azivaz/changelog.gz
            ./usr/share/icons/hicolor/scalable/apps/voriz_azivaz.svg)
foreach(which cli desktop)
  execute_process(COMMAND dpkg-deb -c ${${which}} OUTPUT_VARIABLE l)
  string(REGEX MATCHALL "[^\n]* \\./[^\n]*[^/]\n" entries "${l}")
  set(names "")
  foreach(e ${entries})
    string(REGEX REPLACE ".* (\\./[^\n]*)\n" "\\1" e "${e}")
    list(APPEND names ${e})
  endforeach()
  set(files_${which} ${names})
endforeach()
foreach(f ${files_cli})
  if(f IN_LIST files_desktop)
    list(APPEND missing "a file in one package only: ${f} is in both")
  endif()
endforeach()
# Modes: every folder 0755, the programs 0755, every other file 0644.
foreach(which cli desktop)
  execute_process(COMMAND dpkg-deb -c ${${which}} OUTPUT_VARIABLE l)
  string(REPLACE "\n" ";" entries "${l}")
  foreach(e IN LISTS entries)
    if(e STREQUAL "")
      continue()
    endif()
    string(REGEX MATCH "^[^ ]+" mode "${e}")
    string(REGEX MATCH "[^ ]+$" name "${e}")
    if(mode MATCHES "^d")
      set(want drwxr-xr-x)
    elseif(name MATCHES "^\\./usr/bin/")
      set(want -rwxr-xr-x)
    else()
      set(want -rw-r--r--)
    endif()
    if(NOT mode STREQUAL want)
      list(APPEND missing "${${which}}: ${name} with mode ${want} (it has ${mode})")
    endif()
  endforeach()
endforeach()

# Control data.
execute_process(COMMAND dpkg-deb -f ${cli} Depends Recommends OUTPUT_VARIABLE cli_control)
execute_process(COMMAND dpkg-deb -f ${desktop} Depends Recommends OUTPUT_VARIABLE desktop_control)
foreach(p libqt6core6 libfbclient2 "Recommends: firebird3.0-server")
  string(FIND "${cli_control}" "${p}" at)
  if(at EQUAL -1)
    list(APPEND missing "voriz-azivaz-cli control: ${p}")
  endif()
endforeach()
# Names of desktop packages: none may reach the command line package.
set(desktop_names "libqt6gui|libqt6widgets|libqt6svg|libqt6dbus|qt6-qpa-plugins|qt6-translations|fonts-|fontconfig|libfreetype|libx11|libxcb|libxkb|libgl1|libglx|libegl|libopengl|libwayland|libdrm|libgbm|mesa|libice|libsm6")
string(REGEX MATCH "${desktop_names}" bad "${cli_control}")
if(bad)
  list(APPEND missing "voriz-azivaz-cli control without desktop packages (found ${bad}):\n${cli_control}")
endif()
foreach(p "voriz-azivaz-cli (= ${version})" libqt6widgets6 libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
          fonts-ipafont-gothic "Recommends: firebird3.0-server")
  string(FIND "${desktop_control}" "${p}" at)
  if(at EQUAL -1)
    list(APPEND missing "voriz-azivaz control: ${p}")
  endif()
endforeach()

# The command line programs as packaged link Qt Core and nothing of a desktop.
set(unpacked ${out}/cli-files)
execute_process(COMMAND dpkg-deb -x ${cli} ${unpacked})
foreach(prog voriz-batch voriz-isql voriz-copy)
  execute_process(COMMAND ldd ${unpacked}/usr/bin/${prog} OUTPUT_VARIABLE libs RESULT_VARIABLE lrc)
  string(FIND "${libs}" "libQt6Core.so" core)
  string(REGEX MATCH "libQt6Gui|libQt6Widgets|libQt6DBus|libX11|libxcb|libGL|libEGL|libOpenGL|libfontconfig|libfreetype|libwayland" bad "${libs}")
  if(NOT lrc EQUAL 0 OR core EQUAL -1 OR bad)
    list(APPEND missing "${prog} linking Qt Core and no desktop library (found ${bad}):\n${libs}")
  endif()
  message(STATUS "ldd ${prog}:\n${libs}")
endforeach()

# What apt would install for the command line package on a machine with nothing installed:
# its whole dependency closure, recommendations left out.
set(apt_note "")
execute_process(COMMAND apt-cache show libqt6core6 RESULT_VARIABLE arc OUTPUT_QUIET ERROR_QUIET)
if(arc EQUAL 0)
  file(WRITE ${out}/empty-status "")
  execute_process(COMMAND apt-get -s -o Dir::State::status=${out}/empty-status
                          -o APT::Install-Recommends=false install ${cli}
                  RESULT_VARIABLE src OUTPUT_VARIABLE sim ERROR_VARIABLE sim)
  string(REGEX MATCHALL "\nInst [^ ]+" closure "\n${sim}")
  string(REPLACE "\nInst " "" closure "${closure}")
  list(LENGTH closure n_closure)
  string(REGEX MATCH "(^|;)(${desktop_names})[^;]*" bad "${closure}")
  if(NOT src EQUAL 0 OR n_closure EQUAL 0 OR bad)
    list(APPEND missing "an installation of voriz-azivaz-cli alone without desktop packages (found ${bad}):\n${sim}")
  endif()
  message(STATUS "voriz-azivaz-cli on an empty machine brings ${n_closure} packages: ${closure}")
else()
  set(apt_note "SKIP: no apt package lists (apt-get update), the dependency closure was not checked")
endif()

# Both packages side by side in a throwaway root (dpkg needs root to own the files).
set(dpkg_note "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  set(root ${out}/root)
  file(MAKE_DIRECTORY ${root}/var/lib/dpkg/updates ${root}/var/lib/dpkg/info)
  file(WRITE ${root}/var/lib/dpkg/status "")
  file(WRITE ${root}/var/lib/dpkg/available "")
  # The libraries are the machine's own: their dependencies are checked above, not here.
  execute_process(COMMAND dpkg --admindir=${root}/var/lib/dpkg --instdir=${root} --force-depends
                          --force-script-chrootless -i ${cli} ${desktop}
                  RESULT_VARIABLE drc OUTPUT_VARIABLE dlog ERROR_VARIABLE dlog)
  execute_process(COMMAND dpkg-query --admindir=${root}/var/lib/dpkg -W -f "\${Package} \${Status}\n"
                  OUTPUT_VARIABLE installed)
  foreach(p voriz-azivaz-cli voriz-azivaz)
    string(FIND "${installed}" "${p} install ok installed" at)
    if(NOT drc EQUAL 0 OR at EQUAL -1)
      list(APPEND missing "${p} installed beside the other:\n${dlog}\n${installed}")
    endif()
  endforeach()
else()
  set(dpkg_note "SKIP: not root, the packages were not installed side by side")
endif()

# lintian, as Debian checks its own packages: no error, no warning.
find_program(LINTIAN lintian)
set(lintian_log "")
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${cli} ${desktop}
                  RESULT_VARIABLE lrc OUTPUT_VARIABLE lintian_log ERROR_VARIABLE lintian_log)
  if(NOT lrc EQUAL 0)
    list(APPEND missing "packages lintian passes:\n${lintian_log}")
  endif()
endif()
file(REMOVE_RECURSE ${out})
if(missing)
  message(FATAL_ERROR "the packages lack: ${missing}\ncontrol of voriz-azivaz-cli:\n${cli_control}\n"
                      "control of voriz-azivaz:\n${desktop_control}")
endif()
message(STATUS "packages ${cli} ${desktop}: every expected file and dependency is there")
foreach(note apt_note dpkg_note)
  if(${note})
    message(STATUS "${${note}}")
  endif()
endforeach()
if(LINTIAN)
  message(STATUS "lintian: no error, no warning\n${lintian_log}")
else()
  message(STATUS "SKIP: lintian is not installed")
endif()
