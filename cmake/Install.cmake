# What `cmake --install <build> --prefix P` puts under P, so that P/bin/vellicor runs from there
# with nothing read from the build folder:
#   P/bin/vellicor                      the program
#   P/lib/vellicor/                     the shared libraries it links and the engine it loads by name
#   P/share/vellicor/assets/            the asset bundle (app/core/asset_bundle.cpp finds it there)
#   P/share/applications/vellicor.desktop, P/share/mime/packages/vellicor.xml and the icon in
#   P/share/icons/hicolor/: the desktop's entry, the ".vellicor" and ".kestrune" file types and the
#   "kestrune://" link scheme, so that a file manager or a browser starts the program with them.
# An install without DESTDIR (a person's own prefix) also refreshes the prefix's file type and
# desktop entry caches; a package build (DESTDIR set) leaves that to the package's triggers.
include(GNUInstallDirs)
set(VELLICOR_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vellicor)

set_target_properties(Vellicor PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELLICOR_INSTALL_LIBDIR}")
set_target_properties(app toolkit corvane_view_plugin corvane_engine PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS app toolkit corvane_view_plugin corvane_engine LIBRARY DESTINATION ${VELLICOR_INSTALL_LIBDIR})
install(TARGETS Vellicor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The executable keeps its name in the build folder, where the tests and scripts start it; an
# installed command is lower case, as commands on this system are.
string(CONFIGURE [[
  set(vellicor_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
  file(RENAME "${vellicor_bin}/Vellicor" "${vellicor_bin}/vellicor")
  list(TRANSFORM CMAKE_INSTALL_MANIFEST_FILES REPLACE "/@CMAKE_INSTALL_BINDIR@/Vellicor$" "/@CMAKE_INSTALL_BINDIR@/vellicor")
  message(STATUS "Renamed: ${vellicor_bin}/vellicor")
]] vellicor_rename @ONLY)
install(CODE "${vellicor_rename}")

# The bundle of the build folder links most of its files to the sources: the installed copy
# holds the files themselves.
install(CODE "set(VELLICOR_INSTALL_FROM [[${VELLICOR_ASSET_DIR}]])
  set(VELLICOR_INSTALL_TO \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/vellicor/assets\")
  include([[${CMAKE_CURRENT_LIST_DIR}/install_resolved_tree.cmake]])")

install(FILES ${PROJECT_SOURCE_DIR}/runner/desktop/vellicor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/runner/desktop/vellicor-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME vellicor.xml)
install(DIRECTORY ${VELLICOR_THEME_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

install(CODE "if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
  set(VELLICOR_DATA \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  find_program(VELLICOR_UPDATE_MIME update-mime-database)
  find_program(VELLICOR_UPDATE_DESKTOP update-desktop-database)
  if(VELLICOR_UPDATE_MIME)
    execute_process(COMMAND \${VELLICOR_UPDATE_MIME} \"\${VELLICOR_DATA}/mime\")
  endif()
  if(VELLICOR_UPDATE_DESKTOP)
    execute_process(COMMAND \${VELLICOR_UPDATE_DESKTOP} -q \"\${VELLICOR_DATA}/applications\")
  endif()
endif()")

# The install checked from outside: into a temporary prefix, the desktop entry validated, the
# file types and the link scheme resolved by xdg-mime, and the installed program started there.
if(VELLICOR_BUILD_TESTS)
  add_test(NAME desktop_install COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/runner/desktop/desktop_install_test.py
           ${CMAKE_BINARY_DIR})
  # Its program renders the live view in software on several threads, as a journey's does.
  set_tests_properties(desktop_install PROPERTIES TIMEOUT 900 LABELS process PROCESSORS 2)
  # The installed program starts the graphics driver (cmake/TestBatches.cmake).
  vellicor_graphics_tests(desktop_install)
endif()
