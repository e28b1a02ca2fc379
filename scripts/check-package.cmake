# Builds the Debian package of a build folder into a temporary folder and checks that its
# file list holds the programs, the desktop entry, the icon and the manual pages, and that
# its control data names the dependencies, then runs lintian on it (errors and warnings fail).
#   cmake -DBUILD_DIR=build -P scripts/check-package.cmake
if(NOT BUILD_DIR)
  message(FATAL_ERROR "BUILD_DIR is not set")
endif()
set(out ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${out})
execute_process(COMMAND cpack -G DEB -B ${out} --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${log}")
endif()
file(GLOB debs ${out}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${out}, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE files RESULT_VARIABLE rc)
execute_process(COMMAND dpkg-deb -f ${debs} Depends Recommends OUTPUT_VARIABLE control)
set(missing "")
set(expected ./usr/bin/voriz_azivaz ./usr/bin/voriz-batch ./usr/bin/voriz-isql ./usr/bin/voriz-copy
             ./usr/share/applications/voriz_azivaz.desktop
             ./usr/share/man/man1/voriz_azivaz.1.gz ./usr/share/man/man1/voriz-batch.1.gz
             ./usr/share/man/man1/voriz-isql.1.gz ./usr/share/man/man1/voriz-copy.1.gz
             ./usr/share/doc/voriz-azivaz/copyright ./usr/share/doc/voriz-azivaz/changelog.gz
             ./usr/share/icons/hicolor/scalable/apps/voriz_azivaz.svg)
foreach(f ${expected})
  string(FIND "${files}" " ${f}\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${f})
  endif()
endforeach()
foreach(p libqt6widgets6 libqt6svg6 qt6-translations-l10n libfbclient2 fonts-ipafont-gothic
          "Recommends: firebird3.0-server")
  string(FIND "${control}" "${p}" at)
  if(at EQUAL -1)
    list(APPEND missing "control: ${p}")
  endif()
endforeach()
# lintian, as Debian checks its own packages: no error, no warning.
find_program(LINTIAN lintian)
set(lintian_log "")
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
                  RESULT_VARIABLE lrc OUTPUT_VARIABLE lintian_log ERROR_VARIABLE lintian_log)
  if(NOT lrc EQUAL 0)
    list(APPEND missing "a package lintian passes:\n${lintian_log}")
  endif()
endif()
file(REMOVE_RECURSE ${out})
if(missing)
  message(FATAL_ERROR "the package lacks: ${missing}\nfile list:\n${files}\ncontrol:\n${control}")
endif()
message(STATUS "package ${debs}: every expected file and dependency is there")
if(LINTIAN)
  message(STATUS "lintian: no error, no warning\n${lintian_log}")
else()
  message(STATUS "SKIP: lintian is not installed")
endif()
