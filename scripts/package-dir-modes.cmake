# Run by cpack after it has installed the files into its staging folder and before it packs
# them (CPACK_PRE_BUILD_SCRIPTS): every folder there becomes 0755. A folder made inside a
# folder with the set-group-ID bit inherits that bit whatever mode it is made with, so the
# package's folders would depend on the folder it was built in; chmod sets the mode exactly.
# Files keep the modes of the install rules (0644, programs 0755).
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY)
  message(FATAL_ERROR "CPACK_TEMPORARY_INSTALL_DIRECTORY is not set")
endif()
file(GLOB_RECURSE _dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(APPEND _dirs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(_d IN LISTS _dirs)
  if(IS_DIRECTORY "${_d}" AND NOT IS_SYMLINK "${_d}")
    file(CHMOD "${_d}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
