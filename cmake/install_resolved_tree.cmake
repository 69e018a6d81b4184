# Installs every file below VELLICOR_INSTALL_FROM into VELLICOR_INSTALL_TO at the same relative
# path, a link as the file it ends at (file(INSTALL) would copy the link). Run at install time.
file(GLOB_RECURSE vellicor_files LIST_DIRECTORIES false RELATIVE "${VELLICOR_INSTALL_FROM}" "${VELLICOR_INSTALL_FROM}/*")
list(SORT vellicor_files)
foreach(rel IN LISTS vellicor_files)
  file(REAL_PATH "${VELLICOR_INSTALL_FROM}/${rel}" real)
  if(IS_DIRECTORY "${real}")
    continue()
  endif()
  get_filename_component(folder "${VELLICOR_INSTALL_TO}/${rel}" DIRECTORY)
  get_filename_component(name "${rel}" NAME)
  file(INSTALL DESTINATION "${folder}" TYPE FILE RENAME "${name}" FILES "${real}")
endforeach()
