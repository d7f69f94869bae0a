/*
 * Opens an ALSA sequencer client, gives it an output port and connects that port to the named
 * destination. The connected handles are wrapped in an AlsaMidiPort, which then owns both the
 * sequencer and the MIDI encoder and releases them in its destructor. Each sent message is encoded
 * into a sequencer event and delivered straight to the port's subscribers.
 */
#include "host/alsa_midi.h"

#include <alsa/asoundlib.h>

namespace host {

namespace {

class AlsaMidiPort : public pc::MidiPort {
 public:
  AlsaMidiPort(snd_seq_t* seq, int port, snd_midi_event_t* encoder) : seq_(seq), port_(port), encoder_(encoder) {}
  ~AlsaMidiPort() override {
    snd_midi_event_free(encoder_);
    snd_seq_close(seq_);
  }

  void send(const pc::MidiMessage& m) override {
    unsigned char bytes[3] = {m.status, m.data1, m.data2};
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // Clears any partial message left in the encoder, so each send starts from a fresh status
    // byte.
    snd_midi_event_reset_encode(encoder_);
    // The message is dropped unless all of its bytes were consumed and they formed a complete
    // event.
    if (snd_midi_event_encode(encoder_, bytes, m.size(), &ev) != m.size() || ev.type == SND_SEQ_EVENT_NONE) return;
    snd_seq_ev_set_source(&ev, port_);
    // The event goes to every subscriber, including the connection made when the port was opened,
    // and skips the queue.
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    // Non-blocking: when the sequencer's queue is full the message is lost
    // rather than the sound held up.
    snd_seq_event_output_direct(seq_, &ev);
  }

 private:
  snd_seq_t* seq_;
  int port_;
  snd_midi_event_t* encoder_;
};

// The library's own messages would repeat what the caller reports.
void quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<pc::MidiPort> openAlsaMidiPort(const std::string& name, std::string& error) {
  // Silences the library's own error output.
  snd_lib_error_set_handler(quiet);
  snd_seq_t* seq = nullptr;
  if (int e = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK); e < 0) {
    error = std::string("no ALSA sequencer: ") + snd_strerror(e);
    return nullptr;
  }
  // Each failure after the open closes the sequencer. The nullptr it returns converts to an empty
  // unique_ptr.
  auto fail = [&](const std::string& why, int e) {
    error = why + ": " + snd_strerror(e);
    snd_seq_close(seq);
    return nullptr;
  };
  snd_seq_set_client_name(seq, "Stackle");
  int port = snd_seq_create_simple_port(seq, "MPU-401 out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) return fail("cannot make a sequencer port", port);
  snd_seq_addr_t addr;
  if (int e = snd_seq_parse_address(seq, &addr, name.c_str()); e < 0) return fail("no port " + name, e);
  if (int e = snd_seq_connect_to(seq, port, addr.client, addr.port); e < 0)
    return fail("cannot connect to " + name, e);
  snd_midi_event_t* encoder = nullptr;
  // The encoder is built with a 16-byte buffer.
  if (int e = snd_midi_event_new(16, &encoder); e < 0) return fail("no MIDI encoder", e);
  return std::make_unique<AlsaMidiPort>(seq, port, encoder);
}

}  // namespace host
