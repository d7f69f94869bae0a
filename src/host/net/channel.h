// The network channel of a head-to-head game: one TCP connection, a key
// exchange confirmed by the join code, then every message encrypted and
// authenticated in order (a damaged, forged, replayed, reordered or cut
// message is refused).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/net/wire.h"

namespace host::net {

struct NetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The guest did not know the join code (the host keeps waiting).
struct WrongCode : NetError {
  using NetError::NetError;
};

// A new join code: eight letters and digits that cannot be mistaken for one
// another, shown as two groups of four.
std::string newJoinCode();
// The code as typed, in its canonical form (lower case, no dashes or
// blanks), or nothing when it is not a join code.
std::optional<std::string> canonicalJoinCode(const std::string& typed);

// Waits for guests on a TCP port (all addresses, IPv4 and IPv6).
class Listener {
 public:
  explicit Listener(std::uint16_t port);  // 0: any free port
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  // A connected socket, or -1 when none came within timeoutMs.
  int accept(int timeoutMs);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class Channel {
 public:
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // The host's side of a connection a guest opened: the key exchange and the
  // proof of the join code. Throws WrongCode or NetError.
  static std::unique_ptr<Channel> welcome(int socket, const std::string& code);
  // The guest's side: connects to ADDRESS:PORT and proves the join code.
  static std::unique_ptr<Channel> join(const std::string& address, std::uint16_t port, const std::string& code);

  // Throws NetError when the connection is gone or the peer stalls.
  void send(const Message& m);
  // The next message, waiting at most timeoutMs; nothing when none came.
  // Throws NetError when the connection is closed or a message is damaged.
  std::optional<Message> receive(int timeoutMs);
  // Closes the connection in order: what was sent still arrives, and what
  // the peer sends meanwhile is read and dropped for a moment.
  void close();
  // Every message received, as its decrypted bytes (for diagnosis).
  void onReceived(std::function<void(const std::string&)> f) { received_ = std::move(f); }

 private:
  explicit Channel(int socket);
  void handshake(bool isHost, const std::string& code);
  void sendRaw(const std::string& bytes);
  std::string receiveRaw(std::size_t n, int timeoutMs);
  bool fill(int timeoutMs);  // true when bytes arrived
  void sendFrame(const std::string& plain);
  std::optional<std::string> takeFrame();

  int fd_;
  std::string in_;
  struct Streams;
  std::unique_ptr<Streams> streams_;
  std::function<void(const std::string&)> received_;
};

}  // namespace host::net
