# Installation on Linux. The program finds its files beside its executable, so the executable,
# current_version.txt and icon.png share one folder of their own; the launcher command on the
# search path is a relative link into it, which keeps the tree relocatable (DESTDIR, packages).
# The desktop entry, the icons and the AppStream data go to their freedesktop.org places, all
# named by the application id (ZELVO_APP_ID).
include(GNUInstallDirs)

set(ZELVO_LAUNCHER "zelvo-video-downloader")
set(ZELVO_PACKAGE_MAINTAINER "Zelvo <support@zelvo.app>" CACHE STRING
    "Maintainer of the Debian package and its changelog: name <e-mail>")
# Not CMAKE_INSTALL_LIBDIR: on Debian that is the multiarch library folder, and this folder
# holds a program.
set(ZELVO_INSTALL_APPDIR "lib/${ZELVO_LAUNCHER}" CACHE STRING
    "Folder of the executable and the files beside it, relative to the install prefix")
foreach(dir ZELVO_INSTALL_APPDIR CMAKE_INSTALL_BINDIR)
    if(IS_ABSOLUTE "${${dir}}")
        message(FATAL_ERROR "${dir} must be relative to the install prefix, got '${${dir}}'")
    endif()
endforeach()

install(TARGETS zelvo_video_downloader RUNTIME DESTINATION ${ZELVO_INSTALL_APPDIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/current_version.txt ${CMAKE_BINARY_DIR}/bin/icon.png
        DESTINATION ${ZELVO_INSTALL_APPDIR})

# The link is made in the build folder and installed as a link.
file(RELATIVE_PATH launcher_target /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${ZELVO_INSTALL_APPDIR}/zelvo_video_downloader)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
file(CREATE_LINK ${launcher_target} ${CMAKE_BINARY_DIR}/launcher/${ZELVO_LAUNCHER} SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/launcher/${ZELVO_LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR})

set(linux_dir ${CMAKE_SOURCE_DIR}/resources/linux)
configure_file(${linux_dir}/desktop.in ${CMAKE_BINARY_DIR}/linux/${ZELVO_APP_ID}.desktop @ONLY)
configure_file(${linux_dir}/metainfo.xml.in ${CMAKE_BINARY_DIR}/linux/${ZELVO_APP_ID}.metainfo.xml
               @ONLY)
# The copyright file names the executable by its installed path: it carries the marks font, whose
# licence the file gives (resources/fonts/README.md).
configure_file(${linux_dir}/copyright ${CMAKE_BINARY_DIR}/linux/copyright @ONLY)
# Compressed as Debian wants them (-9, no name or time stamp); made at configure time so that they
# exist whatever was built.
foreach(page changelog manpage.1)
    configure_file(${linux_dir}/${page}.in ${CMAKE_BINARY_DIR}/linux/${page} @ONLY)
    execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/linux/${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/linux/${ZELVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/linux/${ZELVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_BINARY_DIR}/linux/copyright ${CMAKE_BINARY_DIR}/linux/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZELVO_LAUNCHER})
install(FILES ${CMAKE_BINARY_DIR}/linux/manpage.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        RENAME ${ZELVO_LAUNCHER}.1.gz)
