// The part of FluidSynth's interface the machine's MIDI synthesizer uses,
// for builds that have no FluidSynth (the web page): no synthesizer can be
// made, so MIDI music goes to a real MIDI port or stays silent.
#pragma once

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_sfont_t fluid_sfont_t;
typedef struct _fluid_preset_t fluid_preset_t;

#define FLUID_FAILED (-1)
#define CHANNEL_TYPE_DRUM 1

fluid_settings_t* new_fluid_settings();
void delete_fluid_settings(fluid_settings_t*);
int fluid_settings_setnum(fluid_settings_t*, const char*, double);
int fluid_settings_setint(fluid_settings_t*, const char*, int);
fluid_synth_t* new_fluid_synth(fluid_settings_t*);
void delete_fluid_synth(fluid_synth_t*);
int fluid_synth_sfload(fluid_synth_t*, const char*, int);
int fluid_synth_set_channel_type(fluid_synth_t*, int, int);
fluid_sfont_t* fluid_synth_get_sfont_by_id(fluid_synth_t*, int);
fluid_preset_t* fluid_sfont_get_preset(fluid_sfont_t*, int, int);
int fluid_synth_program_select(fluid_synth_t*, int, int, int, int);
int fluid_synth_noteoff(fluid_synth_t*, int, int);
int fluid_synth_noteon(fluid_synth_t*, int, int, int);
int fluid_synth_key_pressure(fluid_synth_t*, int, int, int);
int fluid_synth_cc(fluid_synth_t*, int, int, int);
int fluid_synth_program_change(fluid_synth_t*, int, int);
int fluid_synth_channel_pressure(fluid_synth_t*, int, int);
int fluid_synth_pitch_bend(fluid_synth_t*, int, int);
int fluid_synth_system_reset(fluid_synth_t*);
int fluid_synth_write_float(fluid_synth_t*, int, void*, int, int, void*, int, int);
