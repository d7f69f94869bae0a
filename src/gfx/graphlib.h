// The graphics library: video mode set-up, text output and simple
// 16-colour drawing, on the adapter through the video BIOS, its registers and
// its memory.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// Forgets the drawing state and the mode of program start, as before the
// library's first use.
void resetGraphicsLibrary();

// 12h, 10h or 6 (graphics), 3 (80 x 25 colour text), -1 (the mode active at
// program start). Non-zero on success, 0 when the adapter lacks the mode.
// A successful set clears the screen, makes page 0 active and visible and
// resets the drawing state (solid fill, the whole screen as text window).
// In mode 12h drawing colours 0-15 use DAC entries 0-15.
std::int16_t setVideoMode(pc::Machine& pc, std::int16_t mode);
void setTextPosition(pc::Machine& pc, std::int16_t row, std::int16_t column);  // 1-based
void setTextColour(pc::Machine& pc, std::int16_t colour);
// At the text position; continues on the next row at the right edge.
void outputText(pc::Machine& pc, const char* text);
void setDrawColour(pc::Machine& pc, std::int16_t colour);
// 8 bytes, first byte the top row, bit 7 the leftmost pixel; 1 bits drawn,
// 0 bits untouched; the pattern is fixed to the screen.
void setFillMask(pc::Machine& pc, const std::uint8_t* mask);
constexpr std::int16_t kFillInterior = 3;
constexpr std::int16_t kBorder = 2;
// Inclusive corners, clipped to the screen.
void drawRectangle(pc::Machine& pc, std::int16_t control, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                   std::int16_t y2);
void moveTo(pc::Machine& pc, std::int16_t x, std::int16_t y);
void lineTo(pc::Machine& pc, std::int16_t x, std::int16_t y);
// Stores the rectangle at `image` (conventional memory, linear address) so
// that putImage can restore it; a 19 x 19 image of a 16-colour mode fits in
// 1,024 bytes.
void getImage(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::uint32_t image);
constexpr std::int16_t kPutReplace = 3;
void putImage(pc::Machine& pc, std::int16_t x, std::int16_t y, std::uint32_t image, std::int16_t action);
// 0 on success, -1 when the mode lacks the page.
std::int16_t setActivePage(pc::Machine& pc, std::int16_t page);
std::int16_t setVisualPage(pc::Machine& pc, std::int16_t page);
void showCursor(pc::Machine& pc, std::int16_t on);
void clearScreen(pc::Machine& pc, std::int16_t area);

}  // namespace stackle
