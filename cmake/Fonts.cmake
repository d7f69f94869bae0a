# Glyphs of the adapter's character generator, converted at build time from
# Debian's console fonts (package console-setup-linux) by tools/psf2cpp; the
# table is declared in src/pc/fonts.h. See docs/fonts.md for the licence.
#
# No single font holds every code page 437 glyph, so each size names its
# fonts in order of preference and the 16-line fonts as the last resort for
# the smaller sizes. Two ranges are drawn wrong in Debian's fonts and are
# avoided: the VGA8 fonts carry scrambled glyphs under the Greek letters
# (E0h-EFh), and FullGreek-VGA14 draws a copyright sign for superscript n.
set(STACKLE_CONSOLEFONTS_DIR /usr/share/consolefonts CACHE PATH
  "Directory of the Linux console fonts (Debian package console-setup-linux)")

set(_font_dir ${STACKLE_CONSOLEFONTS_DIR})
set(_font_tall ${_font_dir}/FullGreek-VGA16.psf.gz ${_font_dir}/Uni2-VGA16.psf.gz)
set(_font_args_8
  --avoid FullGreek-VGA8.psf.gz:E0-EF --avoid Uni2-VGA8.psf.gz:E0-EF
  kFont8x8 8 ${CMAKE_BINARY_DIR}/generated/font8x8.cpp
  ${_font_dir}/FullGreek-VGA8.psf.gz ${_font_dir}/Uni2-VGA8.psf.gz ${_font_tall})
set(_font_args_14
  --avoid FullGreek-VGA14.psf.gz:FC
  kFont8x14 14 ${CMAKE_BINARY_DIR}/generated/font8x14.cpp
  ${_font_dir}/FullGreek-VGA14.psf.gz ${_font_dir}/Uni2-VGA14.psf.gz ${_font_tall})
set(_font_args_16
  kFont8x16 16 ${CMAKE_BINARY_DIR}/generated/font8x16.cpp ${_font_tall})

set(STACKLE_FONT_SOURCES "")
foreach(h 8 14 16)
  set(_out ${CMAKE_BINARY_DIR}/generated/font8x${h}.cpp)
  set(_inputs ${_font_args_${h}})
  list(FILTER _inputs INCLUDE REGEX "\\.psf\\.gz$")
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND psf2cpp ${_font_args_${h}}
    DEPENDS psf2cpp ${_inputs}
    COMMENT "Converting the 8x${h} console font"
    VERBATIM)
  list(APPEND STACKLE_FONT_SOURCES ${_out})
endforeach()
