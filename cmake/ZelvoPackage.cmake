# The Debian package, built by `cpack` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZELVO_LAUNCHER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelvo")
set(CPACK_PACKAGE_CONTACT "${ZELVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download online videos with yt-dlp and FFmpeg")
set(CPACK_PACKAGE_DESCRIPTION "\
A one-window desktop program that downloads online videos. Each URL is
added to a queue with a destination folder, a container (MP4, MKV or the
source's own) and a maximum resolution; the queue then downloads one video
at a time with progress, pause, resume and stop. The program drives yt-dlp,
which runs FFmpeg to merge and convert.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZELVO_SITE_BASE_URL}/about/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# FFmpeg from Debian always serves; yt-dlp has to keep up with the sites, and many people run a
# newer one of their own (found first on the search path), so Debian's is only recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "yt-dlp")
include(CPack)
