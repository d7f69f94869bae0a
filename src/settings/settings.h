// The eleven options of the program and the settings file that carries them
// together with the players' names and passwords.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace pc {
class Machine;
}

namespace stackle {

struct Settings {
  std::int16_t samePieces = 0;
  std::int16_t penalizeOthers = 0;
  std::int16_t speechSpeed = 0;
  std::int16_t speechLevel = 0;
  std::int16_t playMode = 0;
  std::int16_t speechDevice = 0;
  std::int16_t computerSides = 0;
  std::int16_t panning = 0;
  std::int16_t panWhen = 0;
  std::int16_t musicDevice = 0;
  std::int16_t graphicsMode = 0;
};

// The options in their order everywhere: memory, file, menu.
constexpr std::array kOptionFields = {
    &Settings::samePieces,   &Settings::penalizeOthers, &Settings::speechSpeed,
    &Settings::speechLevel,  &Settings::playMode,       &Settings::speechDevice,
    &Settings::computerSides, &Settings::panning,       &Settings::panWhen,
    &Settings::musicDevice,  &Settings::graphicsMode,
};
constexpr int optionCount = static_cast<int>(kOptionFields.size());
inline std::int16_t& option(Settings& s, int k) { return s.*kOptionFields[static_cast<std::size_t>(k)]; }

// The option values the program tests by name, as the options menu shows
// them.
constexpr std::int16_t kHeadToHead = 0, kPractice = 1;  // playMode
constexpr std::int16_t kSpeechPcSpeaker = 0, kSpeechCovox = 1, kSpeechSoundBlaster = 2,
                       kSpeechProAudio = 3;  // speechDevice
constexpr std::int16_t kNoComputer = 0, kComputerRight = 1, kComputerLeft = 2,
                       kComputerBoth = 3;  // computerSides
constexpr std::int16_t kMusicOff = 0, kMusicPcSpeaker = 1, kMusicMidi = 2, kMusicAdlib = 3;  // musicDevice

extern Settings settings;
void resetSettings();

// Added to every password byte when it is stored, less its position and its
// player's index: with it every character 0-127 is stored as a byte of 32 or
// more, so the file stays plain text.
constexpr std::uint8_t passwordAddend = 0x60;

std::int16_t loadSettings(pc::Machine& pc);
// The bytes of a settings file with every password line holding the empty
// password: what a shared replay may carry.
std::string settingsWithoutPasswords(const std::string& file);
std::int16_t saveSettings(pc::Machine& pc);

}  // namespace stackle
