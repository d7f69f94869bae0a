// FluidSynth in the page: the page loads FluidSynth compiled to a wasm
// module of its own (stackle-page.js, `fluid`), and these calls reach it
// through JavaScript. The synthesizer, settings, SoundFont and preset
// handles are that module's addresses, which this side only passes back;
// strings and sample buffers are copied between the two modules' memories.
// Without the page's FluidSynth every call fails as for a missing
// synthesizer, and MIDI music stays silent.
#include <emscripten.h>

#include "fluidsynth.h"

#include <cstdint>

namespace {

// The handles of the other module, as this module keeps pointers.
template <typename T>
T* handle(int address) {
  return reinterpret_cast<T*>(static_cast<std::intptr_t>(address));
}
template <typename T>
int address(T* handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace

// Calls `name` of the page's FluidSynth with numbers; FLUID_FAILED (or a
// null handle, for functions that make one) when the page has none.
EM_JS(int, page_fluid_call, (const char* name, int count, int a, int b, int c, int d, int e), {
  const fluid = Module.stacklePage && Module.stacklePage.fluid;
  const n = UTF8ToString(name);
  const f = fluid && fluid['_' + n];
  if (!f) return n.startsWith('new_') ? 0 : -1;
  return f.apply(null, [a, b, c, d, e].slice(0, count));
});

// Calls `name` (settings or SoundFont loading) with a string as its second
// argument.
EM_JS(int, page_fluid_call_string, (const char* name, int first, const char* text, double number, int last), {
  const fluid = Module.stacklePage && Module.stacklePage.fluid;
  if (!fluid) return -1;
  const f = fluid['_' + UTF8ToString(name)];
  if (!f) return -1;
  const s = UTF8ToString(text);
  const size = fluid.lengthBytesUTF8(s) + 1;
  const p = fluid._malloc(size);
  fluid.stringToUTF8(s, p, size);
  try {
    return f(first, p, number, last);
  } finally {
    fluid._free(p);
  }
});

// Renders `frames` stereo frames into this module's two float buffers.
EM_JS(int, page_fluid_write_float, (int synth, int frames, float* left, float* right), {
  const fluid = Module.stacklePage && Module.stacklePage.fluid;
  if (!fluid) return -1;
  const page = Module.stacklePage;
  if (!page.fluidBuffer || page.fluidBufferFrames < frames) {
    if (page.fluidBuffer) fluid._free(page.fluidBuffer);
    page.fluidBuffer = fluid._malloc(frames * 8);
    page.fluidBufferFrames = frames;
  }
  const l = page.fluidBuffer;
  const r = l + frames * 4;
  const result = fluid._fluid_synth_write_float(synth, frames, l, 0, 1, r, 0, 1);
  const from = fluid.HEAPF32;
  HEAPF32.set(from.subarray(l >> 2, (l >> 2) + frames), left >> 2);
  HEAPF32.set(from.subarray(r >> 2, (r >> 2) + frames), right >> 2);
  return result;
});

fluid_settings_t* new_fluid_settings() { return handle<fluid_settings_t>(page_fluid_call("new_fluid_settings", 0, 0, 0, 0, 0, 0)); }
void delete_fluid_settings(fluid_settings_t* s) { page_fluid_call("delete_fluid_settings", 1, address(s), 0, 0, 0, 0); }
int fluid_settings_setnum(fluid_settings_t* s, const char* name, double value) {
  return page_fluid_call_string("fluid_settings_setnum", address(s), name, value, 0);
}
int fluid_settings_setint(fluid_settings_t* s, const char* name, int value) {
  return page_fluid_call_string("fluid_settings_setint", address(s), name, value, 0);
}
fluid_synth_t* new_fluid_synth(fluid_settings_t* s) {
  return handle<fluid_synth_t>(page_fluid_call("new_fluid_synth", 1, address(s), 0, 0, 0, 0));
}
void delete_fluid_synth(fluid_synth_t* synth) { page_fluid_call("delete_fluid_synth", 1, address(synth), 0, 0, 0, 0); }
int fluid_synth_sfload(fluid_synth_t* synth, const char* path, int reset) {
  // The page keeps the SoundFont at the same path in FluidSynth's files.
  return page_fluid_call_string("fluid_synth_sfload", address(synth), path, reset, 0);
}
int fluid_synth_set_channel_type(fluid_synth_t* synth, int channel, int type) {
  return page_fluid_call("fluid_synth_set_channel_type", 3, address(synth), channel, type, 0, 0);
}
fluid_sfont_t* fluid_synth_get_sfont_by_id(fluid_synth_t* synth, int id) {
  int font = page_fluid_call("fluid_synth_get_sfont_by_id", 2, address(synth), id, 0, 0, 0);
  return font == FLUID_FAILED ? nullptr : handle<fluid_sfont_t>(font);
}
fluid_preset_t* fluid_sfont_get_preset(fluid_sfont_t* font, int bank, int program) {
  int preset = page_fluid_call("fluid_sfont_get_preset", 3, address(font), bank, program, 0, 0);
  return preset == FLUID_FAILED ? nullptr : handle<fluid_preset_t>(preset);
}
int fluid_synth_program_select(fluid_synth_t* synth, int channel, int font, int bank, int program) {
  return page_fluid_call("fluid_synth_program_select", 5, address(synth), channel, font, bank, program);
}
int fluid_synth_noteoff(fluid_synth_t* synth, int channel, int key) {
  return page_fluid_call("fluid_synth_noteoff", 3, address(synth), channel, key, 0, 0);
}
int fluid_synth_noteon(fluid_synth_t* synth, int channel, int key, int velocity) {
  return page_fluid_call("fluid_synth_noteon", 4, address(synth), channel, key, velocity, 0);
}
int fluid_synth_key_pressure(fluid_synth_t* synth, int channel, int key, int value) {
  return page_fluid_call("fluid_synth_key_pressure", 4, address(synth), channel, key, value, 0);
}
int fluid_synth_cc(fluid_synth_t* synth, int channel, int control, int value) {
  return page_fluid_call("fluid_synth_cc", 4, address(synth), channel, control, value, 0);
}
int fluid_synth_program_change(fluid_synth_t* synth, int channel, int program) {
  return page_fluid_call("fluid_synth_program_change", 3, address(synth), channel, program, 0, 0);
}
int fluid_synth_channel_pressure(fluid_synth_t* synth, int channel, int value) {
  return page_fluid_call("fluid_synth_channel_pressure", 3, address(synth), channel, value, 0, 0);
}
int fluid_synth_pitch_bend(fluid_synth_t* synth, int channel, int value) {
  return page_fluid_call("fluid_synth_pitch_bend", 3, address(synth), channel, value, 0, 0);
}
int fluid_synth_system_reset(fluid_synth_t* synth) {
  return page_fluid_call("fluid_synth_system_reset", 1, address(synth), 0, 0, 0, 0);
}
int fluid_synth_write_float(fluid_synth_t* synth, int frames, void* left, int leftOffset, int leftStep, void* right,
                            int rightOffset, int rightStep) {
  // The machine's synthesizer writes whole buffers, one sample a step.
  if (leftOffset != 0 || rightOffset != 0 || leftStep != 1 || rightStep != 1) return FLUID_FAILED;
  return page_fluid_write_float(address(synth), frames, static_cast<float*>(left), static_cast<float*>(right));
}
