// Screen text lines in code page 437. The tables are written in the source with
// the single-line box characters they show and turned into CP437 bytes when
// the program is compiled; a line of the wrong width does not compile.
#pragma once
#include <cstddef>

namespace stackle {

template <std::size_t Width>
struct Cp437Line {
  char text[Width + 1] = {};
  constexpr const char* c_str() const { return text; }
  static constexpr std::size_t width = Width;
};

// The third byte of a box character in UTF-8 (E2 94 xx) and its CP437 byte.
consteval char cp437BoxByte(unsigned char third) {
  switch (third) {
    case 0x80: return '\xC4';  // ─
    case 0x82: return '\xB3';  // │
    case 0x8C: return '\xDA';  // ┌
    case 0x90: return '\xBF';  // ┐
    case 0x94: return '\xC0';  // └
    case 0x98: return '\xD9';  // ┘
    case 0x9C: return '\xC3';  // ├
    case 0xA4: return '\xB4';  // ┤
    case 0xAC: return '\xC2';  // ┬
    case 0xB4: return '\xC1';  // ┴
    case 0xBC: return '\xC5';  // ┼
  }
  throw "not a single-line box character";
}

// Exactly Width characters, or, with padTo set, at most Width characters
// followed by blanks up to Width.
template <std::size_t Width, std::size_t N>
consteval Cp437Line<Width> cp437(const char (&utf8)[N], bool padTo = false) {
  Cp437Line<Width> line;
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (out >= Width) throw "line longer than its width";
    if (c >= 0x20 && c < 0x7F) {
      line.text[out++] = static_cast<char>(c);
    } else if (c == 0xE2 && i + 3 < N && static_cast<unsigned char>(utf8[i + 1]) == 0x94) {
      line.text[out++] = cp437BoxByte(static_cast<unsigned char>(utf8[i + 2]));
      i += 2;
    } else {
      throw "character outside the screen tables' set";
    }
  }
  if (padTo)
    while (out < Width) line.text[out++] = ' ';
  if (out != Width) throw "line shorter than its width";
  return line;
}

template <std::size_t Width, std::size_t N>
consteval Cp437Line<Width> cp437Padded(const char (&utf8)[N]) {
  return cp437<Width>(utf8, true);
}

}  // namespace stackle
