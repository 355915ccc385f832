# `cpack -G DEB` in a Release build folder: foldmatch_VERSION_ARCH.deb from the install rules, with the
# library dependencies computed by dpkg-shlibdeps. tools/package.sh makes one in a single step.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foldmatch)
set(CPACK_PACKAGE_VENDOR "The Foldmatch developers")
set(CPACK_PACKAGE_CONTACT "The Foldmatch developers <developers@foldmatch.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare two folders and see what differs between them")
set(CPACK_PACKAGE_DESCRIPTION [[
Foldmatch compares two folder trees by size and date or by every byte and
shows each file and folder as the same, different, only on one side, or a
file facing a folder, with the counts rolled up into every folder. Names are
paired without regard to letter case or Unicode normalization; symbolic
links and mount points inside the trees are never followed.

The window (foldmatch) copies the selection to the other side, moves it to
the Trash or deletes it, and opens items in the file manager; it shows two
files' differences side by side, and Synchronize makes one side match the
other after showing its plan. foldmatch-cli runs the same comparison without
a window and reports the differences as tab-separated text, with diff's exit
codes.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Whatever the umask of the one who builds, the package's folders are rwxr-xr-x.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Debian compresses manual pages; a plain `cmake --install` leaves them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManualPages.cmake)
include(CPack)
