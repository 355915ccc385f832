# What `cmake --install` puts under CMAKE_INSTALL_PREFIX (and DESTDIR): the programs, their manual pages
# (made from their --help by help2man, so they cannot drift apart), their bash completions, the docs and, with
# the window program, its desktop entry, AppStream metadata and icons.
include(GNUInstallDirs)

find_program(HELP2MAN help2man REQUIRED)
set(FOLDMATCH_DATA ${PROJECT_SOURCE_DIR}/data)

function(foldmatch_manual_page program summary)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        # A fixed date, so that a rebuild of the same version makes the same page.
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${FOLDMATCH_RELEASE_EPOCH}
            # Read as UTF-8 (the copyright sign); in help2man's default C locale it would be "??".
            ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --name=${summary}
            --include=${FOLDMATCH_DATA}/man/${program}.h2m --output=${page} $<TARGET_FILE:${program}>
        DEPENDS ${program} ${FOLDMATCH_DATA}/man/${program}.h2m
        COMMENT "Writing the manual page of ${program}"
        VERBATIM)
    add_custom_target(${program}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The date of this version's release, for the manual pages, the metadata and the package's changelog.
set(FOLDMATCH_RELEASE_DATE 2026-12-15)
execute_process(COMMAND date -u -d ${FOLDMATCH_RELEASE_DATE} +%s OUTPUT_VARIABLE FOLDMATCH_RELEASE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -R -d ${FOLDMATCH_RELEASE_DATE} OUTPUT_VARIABLE FOLDMATCH_RELEASE_RFC2822
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

install(TARGETS foldmatch-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foldmatch_manual_page(foldmatch-cli "compare two folder trees and report what differs")
install(FILES ${FOLDMATCH_DATA}/completion/foldmatch-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian's layout for a package's own documents: the copyright file and a compressed changelog.
configure_file(${FOLDMATCH_DATA}/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    VERBATIM)
add_custom_target(foldmatch_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${FOLDMATCH_DATA}/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(FOLDMATCH_SHELL)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(app_id ${FOLDMATCH_APP_ID})
    install(TARGETS foldmatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    foldmatch_manual_page(foldmatch "compare two folders in a window")
    # Beside foldmatch-cli's, but only with the program it completes.
    install(FILES ${FOLDMATCH_DATA}/completion/foldmatch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${FOLDMATCH_DATA}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${FOLDMATCH_DATA}/${app_id}.metainfo.xml.in ${CMAKE_BINARY_DIR}/data/${app_id}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/data/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The icon: the drawing itself, and PNGs rendered from it for the sizes desktops ask for.
    set(svg ${FOLDMATCH_DATA}/icons/${app_id}.svg)
    install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    set(pngs)
    foreach(size 16 24 32 48 64 128 256 512)
        set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${app_id}.png)
        add_custom_command(
            OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
            DEPENDS ${svg}
            VERBATIM)
        list(APPEND pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(foldmatch_icons ALL DEPENDS ${pngs})
endif()
