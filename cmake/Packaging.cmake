# What a desktop needs beside the executable, and the Debian package.
#
# The build tree gets the same share/ layout as an install (icons and AppStream file), so that
# the application run from build/bin finds its icon beside it. `cpack -G DEB` in the build
# folder makes reelhold_<version>_<arch>.deb of the install below.

set(REELHOLD_APP_ID org.reelhold.Reelhold)
set(REELHOLD_SHARE_DIR "${CMAKE_BINARY_DIR}/share")
set(REELHOLD_ICON_SIZES 16 22 24 32 48 64 128 256)

# Icons: the scalable SVG and its symbolic variant as they are, and PNGs rendered from the SVG
# for the panels and menus that take no SVG.
set(hicolor "${REELHOLD_SHARE_DIR}/icons/hicolor")
configure_file("${PROJECT_SOURCE_DIR}/packaging/${REELHOLD_APP_ID}.svg"
    "${hicolor}/scalable/apps/${REELHOLD_APP_ID}.svg" COPYONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/${REELHOLD_APP_ID}-symbolic.svg"
    "${hicolor}/symbolic/apps/${REELHOLD_APP_ID}-symbolic.svg" COPYONLY)

add_executable(reelhold_render_icon "${PROJECT_SOURCE_DIR}/packaging/tools/render_icon.cpp")
target_link_libraries(reelhold_render_icon PRIVATE reelhold_settings Qt6::Gui Qt6::Svg)

set(rendered_icons)
foreach(size IN LISTS REELHOLD_ICON_SIZES)
    list(APPEND rendered_icons "${hicolor}/${size}x${size}/apps/${REELHOLD_APP_ID}.png")
endforeach()
add_custom_command(OUTPUT ${rendered_icons}
    COMMAND reelhold_render_icon "${PROJECT_SOURCE_DIR}/packaging/${REELHOLD_APP_ID}.svg" "${hicolor}"
            ${REELHOLD_ICON_SIZES}
    DEPENDS reelhold_render_icon "${PROJECT_SOURCE_DIR}/packaging/${REELHOLD_APP_ID}.svg"
    COMMENT "Rendering the application icon at ${REELHOLD_ICON_SIZES} pixels")
add_custom_target(reelhold_icons ALL DEPENDS ${rendered_icons})

configure_file("${PROJECT_SOURCE_DIR}/packaging/${REELHOLD_APP_ID}.metainfo.xml.in"
    "${REELHOLD_SHARE_DIR}/metainfo/${REELHOLD_APP_ID}.metainfo.xml" @ONLY)

# The manual page, made from `reelhold --help` at every build of the program, so that the two
# never disagree; and the licence, copyright and changelog a Debian package carries.
find_program(REELHOLD_GZIP gzip REQUIRED)
set(man_page "${REELHOLD_SHARE_DIR}/man/man1/reelhold.1")
add_custom_command(OUTPUT "${man_page}" "${man_page}.gz"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:reelhold>"
            "-DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/reelhold.1.in" "-DOUTPUT=${man_page}"
            "-DCOMPRESSED=${man_page}.gz" "-DVERSION=${PROJECT_VERSION}" "-DDATE=${REELHOLD_RELEASE_DATE}"
            "-DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/man-page-settings" "-DGZIP=${REELHOLD_GZIP}"
            -P "${PROJECT_SOURCE_DIR}/packaging/ManPage.cmake"
    DEPENDS reelhold "${PROJECT_SOURCE_DIR}/packaging/reelhold.1.in" "${PROJECT_SOURCE_DIR}/packaging/ManPage.cmake"
    COMMENT "Making the manual page from reelhold --help")
set(doc_dir "${REELHOLD_SHARE_DIR}/doc/reelhold")
add_custom_command(OUTPUT "${doc_dir}/changelog.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${doc_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DGZIP=${REELHOLD_GZIP}" "-DINPUT=${PROJECT_SOURCE_DIR}/packaging/changelog"
            "-DOUTPUT=${doc_dir}/changelog.gz" -P "${PROJECT_SOURCE_DIR}/packaging/Compress.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog" "${PROJECT_SOURCE_DIR}/packaging/Compress.cmake"
    COMMENT "Compressing the changelog")
add_custom_target(reelhold_documents ALL DEPENDS "${man_page}.gz" "${doc_dir}/changelog.gz")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright" "${doc_dir}/copyright" COPYONLY)

install(FILES "${PROJECT_SOURCE_DIR}/packaging/${REELHOLD_APP_ID}.desktop" DESTINATION share/applications)
install(DIRECTORY "${REELHOLD_SHARE_DIR}/icons" DESTINATION share)
install(FILES "${REELHOLD_SHARE_DIR}/metainfo/${REELHOLD_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${man_page}.gz" DESTINATION share/man/man1)
install(FILES "${doc_dir}/copyright" "${doc_dir}/changelog.gz" DESTINATION share/doc/reelhold)

# The Debian package.
set(CPACK_PACKAGE_NAME reelhold)
set(CPACK_PACKAGE_VENDOR "The Reelhold developers")
set(CPACK_PACKAGE_CONTACT "The Reelhold developers <reelhold@reelhold.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop front-end for yt-dlp")
# Lines of at most 80 characters, as Debian's control files want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Paste a link and Reelhold shows the title, thumbnail, duration, chapters and"
    "formats; pick one and it downloads with live progress. Every download is kept"
    "in a library, playlists expand into their videos, many links download at once,"
    "and watched channels fetch their new videos unattended. It notifies, sits in"
    "the tray, and speaks English and Vietnamese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps; the tools it runs are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "yt-dlp, aria2")
include(CPack)
