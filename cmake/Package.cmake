# Where a Linux user expects Talven. cmake --install puts the programs, the
# help library, the user's guide, the desktop entry, the icon, the manual page
# and the example project under the prefix; CPack makes a Debian package of
# the same files (cpack -G DEB in the build directory).
if(NOT TARGET talven OR NOT TARGET cmd OR NOT TARGET talven-window)
  return()
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(dist ${CMAKE_SOURCE_DIR}/dist)

# talven finds cmd, its help library and its user's guide beside itself, so
# the programs live in a directory of their own with links to the two books,
# and bin holds a link to talven. The directory is under libexec: the window
# library there is talven's alone, so the package needs no ldconfig and no
# maintainer scripts.
set(program_dir libexec/talven)
install(TARGETS talven cmd RUNTIME DESTINATION ${program_dir})
# talven loads the library that shows its windows from beside itself.
install(TARGETS talven-window LIBRARY DESTINATION ${program_dir})
file(MAKE_DIRECTORY ${package_dir}/bin ${package_dir}/programs)
file(CREATE_LINK ../${program_dir}/talven ${package_dir}/bin/talven SYMBOLIC)
foreach(book talven.hlp talven.inf)
  file(CREATE_LINK ../../share/talven/${book} ${package_dir}/programs/${book} SYMBOLIC)
  install(FILES ${package_dir}/programs/${book} DESTINATION ${program_dir})
endforeach()
install(FILES ${package_dir}/bin/talven DESTINATION bin)

install(FILES ${dist}/talven.hlp ${dist}/talven.inf DESTINATION share/talven)
install(FILES ${dist}/talven.desktop DESTINATION share/applications)
install(FILES ${dist}/talven.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${package_dir}/read.me ${dist}/debian/copyright DESTINATION share/doc/talven)
install(FILES ${dist}/makefile ${dist}/make.inc DESTINATION share/doc/talven/examples)
# cmd is linked statically so that a build's every command line starts it
# without loading a library; lintian is told so.
install(FILES ${dist}/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME talven)
install(FILES ${dist}/example/main.c ${dist}/example/greet.c ${dist}/example/greet.h
        DESTINATION share/doc/talven/examples/example)

# The manual page and the read.me name the project's version.
configure_file(${dist}/talven.1 ${package_dir}/talven.1 @ONLY)
configure_file(${dist}/read.me ${package_dir}/read.me @ONLY)
configure_file(${dist}/debian/changelog ${package_dir}/changelog COPYONLY)

# The manual page and the change log are installed compressed, as Debian
# wants them; -n leaves the name and time out, so the same text gives the
# same bytes.
foreach(name talven.1 changelog)
  add_custom_command(OUTPUT ${package_dir}/${name}.gz
                     COMMAND gzip -9nkf ${package_dir}/${name}
                     DEPENDS ${package_dir}/${name})
endforeach()
add_custom_target(package_files ALL DEPENDS ${package_dir}/talven.1.gz ${package_dir}/changelog.gz)
install(FILES ${package_dir}/talven.1.gz DESTINATION share/man/man1)
install(FILES ${package_dir}/changelog.gz DESTINATION share/doc/talven)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talven)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Talven developers <talven@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "windowed make utility and project maintenance tool")
set(CPACK_PACKAGE_DESCRIPTION
    "Talven reads project makefiles in its own language, decides each rule by\n\
the time stamps of its target and dependencies, and runs the commands of\n\
the rules that are out of date in a background command processor whose\n\
output streams into its window. User menus switch parts of the makefile,\n\
and the project's files can be backed up and restored.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The example project is built with cc, and the default editor is xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gcc | c-compiler, xdg-utils")
include(CPack)
