# What a desktop expects of an installed game, and the Debian package:
# the program in bin/, the shipped data in share/stackle/, a desktop entry,
# an icon made from the game's own title screen, AppStream metainfo and a
# manual page. scripts/package.sh builds the package in one command.
set(STACKLE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_game ${icon_dir}/game)
set(icon_files "")
foreach(size ${STACKLE_ICON_SIZES})
  list(APPEND icon_files ${icon_dir}/${size}.png)
endforeach()
# The title screen at 1.5 s, its logo turned a little, in a scratch copy of
# the shipped files (a run never writes into the build's shipped directory).
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_game}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${STACKLE_SHIPPED_DIR} ${icon_game}
  COMMAND $<TARGET_FILE:stackle> --headless --seed 1 --game-dir ${icon_game}
          --shot 1500:${icon_dir}/title.png --run-for 1600
  COMMAND make_icon ${icon_dir}/title.png ${icon_dir} ${STACKLE_ICON_SIZES}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_game}
  DEPENDS stackle shipped_data make_icon
  COMMENT "Drawing the icon from the title screen")

set(man_page ${CMAKE_BINARY_DIR}/stackle.6.gz)
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/stackle.6 > ${man_page}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/stackle.6)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${man_page} ${changelog})

foreach(size ${STACKLE_ICON_SIZES})
  install(FILES ${icon_dir}/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME stackle.png)
endforeach()
install(FILES packaging/stackle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/stackle.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stackle)
set(CPACK_PACKAGE_VENDOR "Stackle developers")
set(CPACK_PACKAGE_CONTACT "Stackle developers <stackle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player competition falling-block puzzle game")
# The long description; CPack puts the summary above it and a space before
# each of its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Stackle 4.3 is a two-player competition falling-block puzzle game from the
days of DOS: two wells side by side, seven piece shapes, garbage rows sent
to the opponent, a computer player, a password-protected competition chart
of twenty players, a spinning 3-D logo, speech and looping music.
.
This is its port to today's Linux desktops: the game's own logic, running
on a model of the PC it was written for, shown in a window with real sound.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the program links come from dpkg-shlibdeps; the General
# MIDI SoundFont is what the synthesizer plays by default.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm")
set(CPACK_STRIP_FILES ON)
include(CPack)
