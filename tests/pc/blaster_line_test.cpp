/*
 * Checks that placeBlaster turns an optional BLASTER line into a port, a DMA channel and a problem
 * message, one table row per case. An unset line gives port 0x220 and DMA 1. Letters may be either
 * case and in any order, and other fields are ignored. A bad port falls back to 0x220 and a bad
 * DMA to 1, each with a message naming the value.
 */
#include <gtest/gtest.h>

#include "pc/blaster_line.h"

namespace {

TEST(BlasterLine, PlacesTheCardWhereTheLineSaysOrSaysWhyNot) {
  struct Case {
    const char* line;  // nullptr: no BLASTER variable
    std::uint16_t port;
    int dma;
    const char* problem;  // a part of the message, nullptr: none
  };
  // A12345 is reported as port 2345h, its low sixteen bits. An unreadable port such as Ag is
  // reported as 0h while D2 still applies.
  const Case cases[] = {
      {nullptr, 0x220, 1, nullptr},
      {"A220 I5 D1 T3", 0x220, 1, nullptr},
      {"a240 d3", 0x240, 3, nullptr},
      {"A220 D3", 0x220, 3, nullptr},
      {"I7 T6", 0x220, 1, nullptr},
      {"A260 Dx", 0x260, 1, nullptr},
      {"T6 D0 A2a0", 0x2A0, 0, nullptr},
      {"A220 D5", 0x220, 1, "DMA 5 is not an 8-bit channel"},
      {"Ag D2", 0x220, 2, "no Sound Blaster can sit at port 0h"},
      {"A22F D1", 0x220, 1, "port 22Fh"},
      {"A3C0", 0x220, 1, "port 3C0h"},
      {"A12345", 0x220, 1, "port 2345h"},
      {"A40", 0x220, 1, "port 40h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "unset");
    // An unset variable is passed as std::nullopt, not as an empty string.
    pc::BlasterPlace p = pc::placeBlaster(c.line ? std::optional<std::string>(c.line) : std::nullopt);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.dma, c.dma);
    if (c.problem)
      EXPECT_NE(p.problem.find(c.problem), std::string::npos) << p.problem;
    else
      EXPECT_EQ(p.problem, "");
  }
}

}  // namespace
