#include "host/captures.h"

#include <cstdio>

#include "host/png.h"
#include "pc/cp437.h"

namespace host {

namespace {

void appendUtf8(std::string& out, std::uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

bool textMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

std::string textCapture(const pc::Display& display) {
  if (!textMode(display.currentMode())) return "graphics\n";
  int page = display.activePage();
  std::string chars, attributes;
  char hex[3];
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      pc::Display::TextCell cell = display.textCell(page, row, column);
      appendUtf8(chars, pc::kCp437ToUnicode[cell.character]);
      std::snprintf(hex, sizeof hex, "%02x", cell.attribute);
      attributes += hex;
    }
    chars += '\n';
    attributes += '\n';
  }
  return chars + "\n" + attributes;
}

bool writeShot(const pc::Display& display, const std::string& path) {
  pc::Frame frame;
  display.scanOut(frame);
  return writePng(frame, path);
}

}  // namespace host
