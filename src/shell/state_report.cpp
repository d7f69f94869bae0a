/*
 * Builds the state report as one JSON object by reading the program's global records in a fixed
 * order: the screen and base names, the settings, the chart, then the game, graphics, sound and
 * screen sections, and last the timing figures. programStateJson opens and closes the outer
 * object, and each report function it calls adds named members inside it.
 */
#include "shell/state_report.h"

#include "base/records.h"
#include "chart/chart.h"
#include "chart/chart_screen.h"
#include "game/game_state_report.h"
#include "gfx/gfx_state_report.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "settings/options_menu.h"
#include "shell/help.h"
#include "shell/logo.h"
#include "shell/title.h"
#include "sound/sound_state_report.h"

namespace stackle {

std::string programStateJson(pc::Machine& pc, const program::MachineFacts& facts) {
  JsonWriter j;
  j.beginObject();
  j.value("currentScreen", currentScreen);
  j.value("baseName", baseName);
  j.beginObject("settings");
  // One name per option index, in the order option(settings, k) reads them, so a reordered option
  // renames its value in the report.
  static const char* const names[optionCount] = {"samePieces", "penalizeOthers", "speechSpeed", "speechLevel",
                                "playMode",   "speechDevice",   "computerSides", "panning",
                                "panWhen",    "musicDevice",    "graphicsMode"};
  for (int k = 0; k < optionCount; ++k) j.value(names[k], option(settings, k));
  j.endObject();
  j.beginObject("chart");
  j.beginArray("playerNames");
  for (int p = 0; p < kPlayers; ++p) j.string(chart.playerNames[p]);
  j.endArray();
  j.beginArray("defeats");
  // Written as rows indexed by l, each row holding its entries indexed by w, which gives an array
  // of kPlayers arrays.
  for (int l = 0; l < kPlayers; ++l) {
    j.beginArray();
    for (int w = 0; w < kPlayers; ++w) j.number(chart.defeats[l][w]);
    j.endArray();
  }
  j.endArray();
  j.beginArray("winPercentage");
  for (int p = 0; p < kPlayers; ++p) j.number(winPercentage(p));
  j.endArray();
  j.value("leftPlayer", leftPlayer);
  j.value("rightPlayer", rightPlayer);
  j.endObject();
  reportGameState(j);
  reportGraphicsState(j);
  reportSoundState(j);
  reportScreenState(j);
  j.value("memoryFeatures", memoryFeatures);
  j.value("timerDivisor", timerDivisor);
  // The timer count and virtual time come from the host's facts, while clockMs is asked of the
  // machine as the report is written.
  j.value("timerCount", facts.timerCount);
  j.value("clockMs", pc.clockMs());
  j.value("virtualMs", facts.virtualMs);
  j.endObject();
  return j.str();
}

// Adds its members to an object that its caller has already opened.
void reportScreenState(JsonWriter& j) {
  j.beginObject("title");
  j.value("pageToggle", titleState.pageToggle);
  j.value("firstFrameShown", titleState.titleFirstFrameShown);
  j.value("frames", titleState.titleFrames);
  j.value("musicStarts", titleState.titleMusicStarts);
  // Reported with the title, since the logo is drawn only on the title screen.
  j.value("logoPolygonCount", logoState.logoPolygonCount);
  j.endObject();
  j.value("helpPage", helpPageShown);
  j.value("optionsSelectedItem", optionsSelectedItem);
  j.beginObject("chartScreen");
  j.beginArray("confirmedPair");
  // Each call to number returns the writer, so both entries of the pair are chained into the one
  // array.
  j.number(chartScreenState.confirmedPair[0]).number(chartScreenState.confirmedPair[1]);
  j.endArray();
  j.beginArray("accepted");
  j.number(chartScreenState.chartAccepted[0]).number(chartScreenState.chartAccepted[1]);
  j.endArray();
  j.value("page", chartScreenState.chartPage);
  j.endObject();
}

}  // namespace stackle
