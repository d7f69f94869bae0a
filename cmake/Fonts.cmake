# Glyphs of the adapter's character generator, converted at build time from
# Debian's console fonts (see src/pc/fonts and tools/psf2cpp).
set(STACKLE_FONT_SOURCES "")
