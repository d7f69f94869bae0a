// A game directory with the shipped files, the first two players guarded by
// passwords ("zqy" and "vvw"): what replays and network games must never
// give away.
#pragma once
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "support/shipped.h"
#include "support/temp_dir.h"

namespace testing_support {

struct PasswordDir : TempDir {
  explicit PasswordDir(bool passwords = true) {
    copyShipped(path());
    if (!passwords) return;
    pc::Machine::Config config;
    config.gameDir = path();
    pc::Machine machine(config, nullptr);
    std::strcpy(stackle::baseName, "stackle");
    EXPECT_EQ(stackle::loadSettings(machine), 0);
    std::strcpy(stackle::chart.playerPasswords[0], "zqy");
    std::strcpy(stackle::chart.playerPasswords[1], "vvw");
    EXPECT_EQ(stackle::saveSettings(machine), 0);
  }
  // Every file in the directory by name, to compare before and after.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(path()))
      files[e.path().filename().string()] = TempDir::readFile(e.path());
    return files;
  }
};

}  // namespace testing_support
