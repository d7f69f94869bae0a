/*
 * Produces captures of the emulated display for checking a run: a text dump, a PNG screenshot, a
 * frame rescaled to square pixels, and a program-state report. scheduleScreenCaptures queues the
 * shot and text captures at their virtual times and calls `failed` whenever a file cannot be
 * written.
 */
#include "host/captures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "host/png.h"
#include "pc/machine.h"
#include "pc/cp437.h"
#include "shell/program.h"

namespace host {

namespace {

// Writes one to three UTF-8 bytes, which covers code points below 10000h. For example, 2591h
// becomes E2 96 91.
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

// BIOS modes 0-3 and 7 are text modes.
bool textMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

std::string textCapture(const pc::Display& display) {
  if (!textMode(display.currentMode())) return "graphics\n";
  int page = display.activePage();
  std::string chars, attributes;
  char hex[3];
  // Outputs a fixed 80 x 25 grid of the active page: the characters, a blank line, then the same
  // grid as two lowercase hex digits of attribute per cell.
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      pc::Display::TextCell cell = display.textCell(page, row, column);
      appendUtf8(chars, pc::kCp437ToUnicode[cell.character]);
      // The buffer holds two digits plus the terminator.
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

pc::Frame squarePixels(const pc::Frame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.displayAspect <= 0) return frame;
  // displayAspect is the shown width over the height. For example, 640 wide at 4:3 needs a height
  // of 480.
  const int height = static_cast<int>(std::lround(frame.width / frame.displayAspect));
  if (height == frame.height || height <= 0) return frame;
  pc::Frame out;
  out.width = frame.width;
  out.height = height;
  out.displayAspect = frame.displayAspect;
  out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Nearest-lower source row, with no blending. For example, 350 rows stretched to 480 map row
    // 479 to 479 * 350 / 480 = 349. The arithmetic is done in long long so the product cannot
    // overflow int.
    const auto line = static_cast<std::size_t>(static_cast<long long>(y) * frame.height / height);
    auto first = frame.pixels.begin() + static_cast<std::ptrdiff_t>(line * static_cast<std::size_t>(frame.width));
    out.pixels.insert(out.pixels.end(), first, first + frame.width);
  }
  return out;
}

std::string programState(pc::Machine& machine) {
  program::MachineFacts facts;
  facts.timerCount = machine.timer().channel0Period();
  facts.virtualMs = static_cast<long long>(pc::clocksToMs(machine.now()));
  return program::stateReport(machine, facts);
}

void scheduleScreenCaptures(pc::Machine& machine, const Options& options,
                            const std::function<void()>& failed) {
  // Nothing is scheduled when the machine has no display.
  pc::Display* display = machine.display();
  if (!display) return;
  for (const TimedFile& shot : options.shots) {
    std::string file = shot.file;
    // The lambda captures its own copy of the file name, so it does not depend on `options` still
    // existing when it runs.
    machine.schedule(pc::msToClocks(shot.ms), [display, file, failed] {
      if (!writeShot(*display, file)) {
        std::cerr << "stackle: cannot write " << file << "\n";
        failed();
      }
    });
  }
  for (const TimedFile& text : options.texts) {
    std::string file = text.file;
    machine.schedule(pc::msToClocks(text.ms), [display, file, failed] {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << textCapture(*display);
      // The stream's state also reflects a failed open, so one check covers both opening and
      // writing.
      if (!out) {
        std::cerr << "stackle: cannot write " << file << "\n";
        failed();
      }
    });
  }
}

}  // namespace host
