// No synthesizer: new_fluid_synth fails, so nothing else is ever called
// with one; the rest answer as FluidSynth does for a missing synthesizer.
#include "fluidsynth.h"

// The settings are a null pointer as well; the setters and new_fluid_synth take it and ignore it,
// so no setting is ever stored.
fluid_settings_t* new_fluid_settings() { return nullptr; }
void delete_fluid_settings(fluid_settings_t*) {}
int fluid_settings_setnum(fluid_settings_t*, const char*, double) { return FLUID_FAILED; }
int fluid_settings_setint(fluid_settings_t*, const char*, int) { return FLUID_FAILED; }
// Returns null for any settings, so a caller that checks the result finds no synthesizer, and
// deleting that null does nothing.
fluid_synth_t* new_fluid_synth(fluid_settings_t*) { return nullptr; }
void delete_fluid_synth(fluid_synth_t*) {}
// Every font load reports FLUID_FAILED, so no font id ever comes back to look up.
int fluid_synth_sfload(fluid_synth_t*, const char*, int) { return FLUID_FAILED; }
int fluid_synth_set_channel_type(fluid_synth_t*, int, int) { return FLUID_FAILED; }
// With no font loaded, the lookups give null rather than a font or a preset.
fluid_sfont_t* fluid_synth_get_sfont_by_id(fluid_synth_t*, int) { return nullptr; }
fluid_preset_t* fluid_sfont_get_preset(fluid_sfont_t*, int, int) { return nullptr; }
int fluid_synth_program_select(fluid_synth_t*, int, int, int, int) { return FLUID_FAILED; }
int fluid_synth_noteoff(fluid_synth_t*, int, int) { return FLUID_FAILED; }
int fluid_synth_noteon(fluid_synth_t*, int, int, int) { return FLUID_FAILED; }
int fluid_synth_key_pressure(fluid_synth_t*, int, int, int) { return FLUID_FAILED; }
int fluid_synth_cc(fluid_synth_t*, int, int, int) { return FLUID_FAILED; }
int fluid_synth_program_change(fluid_synth_t*, int, int) { return FLUID_FAILED; }
int fluid_synth_channel_pressure(fluid_synth_t*, int, int) { return FLUID_FAILED; }
int fluid_synth_pitch_bend(fluid_synth_t*, int, int) { return FLUID_FAILED; }
int fluid_synth_system_reset(fluid_synth_t*) { return FLUID_FAILED; }
// Writes no samples: the output buffers keep whatever they held before the call.
int fluid_synth_write_float(fluid_synth_t*, int, void*, int, int, void*, int, int) { return FLUID_FAILED; }
