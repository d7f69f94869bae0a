/*
 * Turns Message values into byte strings and back. encode writes the type byte and then the fields
 * that type carries through Writer, and decode reads them back through Reader. Both put every
 * integer least significant byte first, so the two machines agree whatever their own byte order.
 * Reader records a failure in a flag instead of throwing, so decode can read a whole message and
 * check once, at the end, that nothing failed and nothing was left over. endText gives the words a
 * player sees when a game ends.
 */
#include "host/net/wire.h"

namespace host::net {

namespace {

// Builds one message in a string; take moves it out and leaves the writer empty.
class Writer {
 public:
  void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void u32(std::uint32_t v) {
    // Least significant byte first: 0x11223344 goes out as 44 33 22 11.
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(std::string_view b) { out_.append(b); }
  // Three bytes a key (down flag, kind, value); with its 8-byte time a stamped key is the 11 bytes
  // that decode's Stream size check counts on.
  void key(bool down, const pc::Key& k) {
    u8(down ? 1 : 0);
    u8(static_cast<std::uint8_t>(k.kind));
    u8(k.value);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads over a view of bytes it does not own. Once a read runs past the end, ok_ stays false and
// later reads give zeros, so a caller may read several fields and test once.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == in_.size(); }
  std::size_t left() const { return in_.size() - pos_; }
  std::uint8_t u8() {
    if (pos_ >= in_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::uint8_t>(in_[pos_++]);
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // Each byte is widened to 32 bits before the shift, so a top byte of 0x80 or more lands in bit
    // 31 without passing through a signed int.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{u8()} << (8 * i);
    return v;
  }
  std::string_view bytes(std::size_t n) {
    // A length beyond what remains fails instead of reading past the end: a Setup that declares
    // 100 bytes with 60 left gives an empty view and ok_ false.
    if (n > left()) {
      ok_ = false;
      return {};
    }
    std::string_view b = in_.substr(pos_, n);
    pos_ += n;
    return b;
  }
  // A key as the key script and replays know it: nothing else passes.
  bool key(bool& down, pc::Key& k) {
    std::uint8_t d = u8(), kind = u8(), value = u8();
    // The down byte must be 0 or 1, and the kind no higher than Extended; a short read is refused
    // before the bytes are looked at.
    if (!ok_ || d > 1 || kind > static_cast<std::uint8_t>(pc::Key::Kind::Extended)) return ok_ = false;
    k.kind = static_cast<pc::Key::Kind>(kind);
    k.value = value;
    // Only Named keys have their value limited, to names up to KPPlus; the other kinds take any
    // value byte.
    if (k.kind == pc::Key::Kind::Named && value > pc::Key::KPPlus) return ok_ = false;
    down = d == 1;
    return true;
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

// Writes each type's fields in the same order decode reads them; fields the type does not carry
// are not sent.
std::string encode(const Message& m) {
  Writer w;
  w.u8(static_cast<std::uint8_t>(m.type));
  switch (m.type) {
    case MessageType::Confirm:
      // The digest goes raw, all 32 bytes, with no length in front.
      w.bytes({reinterpret_cast<const char*>(m.digest.data()), m.digest.size()});
      break;
    case MessageType::Setup:
      w.u32(static_cast<std::uint32_t>(m.text.size()));
      w.bytes(m.text);
      break;
    case MessageType::Ready:
      break;
    case MessageType::Stream:
      w.u64(m.time);
      w.u64(m.hostTime);
      // The count goes before the keys, so decode can check the whole size before reading any of
      // them.
      w.u32(static_cast<std::uint32_t>(m.keys.size()));
      for (const StampedKey& k : m.keys) {
        w.u64(k.time);
        w.key(k.down, k.key);
      }
      break;
    case MessageType::Input:
      w.key(m.down, m.key);
      break;
    case MessageType::Progress:
      w.u64(m.time);
      w.u64(m.hostTime);
      break;
    case MessageType::Check:
      w.u64(m.time);
      w.bytes({reinterpret_cast<const char*>(m.digest.data()), m.digest.size()});
      break;
    case MessageType::End:
      w.u8(static_cast<std::uint8_t>(m.reason));
      w.u64(m.time);
      break;
  }
  return w.take();
}

std::optional<Message> decode(std::string_view bytes) {
  // An empty input or one over kMaxMessage never reaches the reader.
  if (bytes.empty() || bytes.size() > kMaxMessage) return std::nullopt;
  Reader r(bytes);
  Message m;
  std::uint8_t type = r.u8();
  // Copies exactly 32 bytes; on a short message the view is empty, the digest stays as it was, and
  // the failed read makes the final atEnd check refuse the message.
  auto digest = [&] {
    std::string_view d = r.bytes(m.digest.size());
    for (std::size_t i = 0; i < d.size(); ++i) m.digest[i] = static_cast<std::uint8_t>(d[i]);
  };
  switch (type) {
    case static_cast<std::uint8_t>(MessageType::Confirm):
      digest();
      break;
    case static_cast<std::uint8_t>(MessageType::Setup): {
      std::uint32_t n = r.u32();
      m.text = std::string(r.bytes(n));
      break;
    }
    case static_cast<std::uint8_t>(MessageType::Ready):
      break;
    case static_cast<std::uint8_t>(MessageType::Stream): {
      m.time = r.u64();
      m.hostTime = r.u64();
      // The host's own time can never be behind the time its stream claims complete.
      if (m.hostTime < m.time) return std::nullopt;
      std::uint32_t n = r.u32();
      // Each key takes exactly 11 bytes, so the count must account for all that is left: n = 2
      // passes with 22 bytes left and fails with 23. Multiplying as size_t keeps a huge n from
      // wrapping.
      if (n > kMaxStreamKeys || n * std::size_t{11} != r.left()) return std::nullopt;
      std::uint64_t last = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        StampedKey k{};
        k.time = r.u64();
        if (!r.key(k.down, k.key)) return std::nullopt;
        // In time order, and all within what the message declares complete.
        if (k.time < last || k.time > m.time) return std::nullopt;
        // Equal times are allowed, so several keys at one instant pass.
        last = k.time;
        m.keys.push_back(k);
      }
      break;
    }
    case static_cast<std::uint8_t>(MessageType::Input):
      if (!r.key(m.down, m.key)) return std::nullopt;
      break;
    case static_cast<std::uint8_t>(MessageType::Progress):
      m.time = r.u64();
      m.hostTime = r.u64();
      if (m.hostTime < m.time) return std::nullopt;
      break;
    case static_cast<std::uint8_t>(MessageType::Check):
      m.time = r.u64();
      digest();
      break;
    case static_cast<std::uint8_t>(MessageType::End): {
      std::uint8_t reason = r.u8();
      // A reason past Fault is refused rather than cast to an enumerator with no name.
      if (reason > kLastEndReason) return std::nullopt;
      m.reason = static_cast<EndReason>(reason);
      m.time = r.u64();
      break;
    }
    default:
      return std::nullopt;
  }
  // Catches both a failed read and trailing bytes, for every type; a Ready must be the type byte
  // alone.
  if (!r.atEnd()) return std::nullopt;
  m.type = static_cast<MessageType>(type);
  return m;
}

// fromPeer changes the wording only for Left and Fault.
std::string endText(EndReason reason, bool fromPeer) {
  switch (reason) {
    case EndReason::Finished: return "the network game is over";
    case EndReason::Left:
      return fromPeer ? "the other player left the game" : "you left the game";
    case EndReason::Desync:
      return "the two machines no longer show the same game (desync); the game was stopped";
    case EndReason::WrongCode: return "the host refused the join code: check the code and try again";
    case EndReason::Refused: return "the guest cannot play this game: its data files differ from the host's";
    case EndReason::Fault:
      return fromPeer ? "the other side ended the game after a fault" : "the network game ended after a fault";
  }
  // Reached only for a reason value outside the listed ones.
  return "the network game ended";
}

}  // namespace host::net
