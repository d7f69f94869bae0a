/*
 * Sets up the encrypted TCP link between host and guest, plus the join codes that guard it. A
 * Listener accepts a socket, and Channel::welcome runs the handshake on it (host side).
 * Channel::join connects and runs it from the guest side. The handshake swaps greetings with
 * public keys, derives session keys and swaps secretstream headers. Each side then proves it knows
 * the join code. After that, each message travels as a four-byte big-endian length and an
 * encrypted frame. Raw handshake bytes and frames share the input buffer in_, which fill tops up
 * from the socket.
 */
#include "host/net/channel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace host::net {

namespace {

// Each greeting opens with these eight bytes, followed by the sender's public key. A peer whose
// opening bytes differ is refused.
constexpr char kMagic[8] = {'S', 'T', 'K', 'L', 'N', 'E', 'T', '1'};
// Each handshake read gets this long on its own, so the whole handshake may take several times as
// long.
constexpr int kHandshakeMs = 15000;
// A peer that takes this long to take our bytes has stalled.
constexpr int kSendMs = 10000;
// The string holds 31 symbols; the terminating NUL is excluded from the draw by "sizeof − 1".
constexpr char kCodeLetters[] = "23456789abcdefghjkmnpqrstuvwxyz";  // no 0/o, 1/l/i
constexpr std::size_t kCodeLength = 8;

// sodium_init returns 1 when already initialised and −1 only on failure, so calling this before
// every use is harmless.
void needSodium() {
  if (sodium_init() < 0) throw NetError("cannot start the encryption library");
}

// Once non-blocking, send and recv return EAGAIN instead of waiting, and every wait goes through
// poll with a deadline. TCP_NODELAY sends each small message at once.
void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

using Key32 = std::array<unsigned char, 32>;

// The key both sides derive from the join code and the two public keys: a
// slow hash, so that a code cannot be guessed offline from what was seen
// on the path.
Key32 codeKey(const std::string& code, const unsigned char* clientPk, const unsigned char* serverPk) {
  // The salt hashes both public keys, client key first, so both sides compute the same salt and
  // each connection gets a new one.
  unsigned char both[2 * crypto_kx_PUBLICKEYBYTES];
  std::memcpy(both, clientPk, crypto_kx_PUBLICKEYBYTES);
  std::memcpy(both + crypto_kx_PUBLICKEYBYTES, serverPk, crypto_kx_PUBLICKEYBYTES);
  unsigned char salt[crypto_pwhash_SALTBYTES];
  crypto_generichash(salt, sizeof salt, both, sizeof both, nullptr, 0);
  Key32 key;
  // The interactive limits make each guess cost real time and memory. Failure is reported as a
  // memory shortage.
  if (crypto_pwhash(key.data(), key.size(), code.data(), code.size(), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_DEFAULT) != 0)
    throw NetError("not enough memory to check the join code");
  return key;
}

// The proof of one side (`who`) that it holds the code key of this exchange.
std::array<std::uint8_t, 32> proof(const Key32& key, char who, const unsigned char* clientPk,
                                   const unsigned char* serverPk) {
  // A hash keyed by the code key over a label ending in 'h' (host) or 'g' (guest) and both public
  // keys. The differing letter means one side's proof cannot be sent back as the other's.
  crypto_generichash_state s;
  crypto_generichash_init(&s, key.data(), key.size(), 32);
  const char label[] = {'s', 't', 'a', 'c', 'k', 'l', 'e', ' ', who};
  crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(label), sizeof label);
  crypto_generichash_update(&s, clientPk, crypto_kx_PUBLICKEYBYTES);
  crypto_generichash_update(&s, serverPk, crypto_kx_PUBLICKEYBYTES);
  std::array<std::uint8_t, 32> out;
  crypto_generichash_final(&s, out.data(), out.size());
  return out;
}

}  // namespace

// Every symbol is drawn by randombytes_uniform(31), and a dash goes before the fifth, giving a
// form such as "abcd-efgh".
std::string newJoinCode() {
  needSodium();
  std::string code;
  for (std::size_t i = 0; i < kCodeLength; ++i) {
    if (i == kCodeLength / 2) code += '-';
    code += kCodeLetters[randombytes_uniform(sizeof kCodeLetters - 1)];
  }
  return code;
}

std::optional<std::string> canonicalJoinCode(const std::string& typed) {
  std::string code;
  for (char c : typed) {
    // Dashes and blanks are skipped wherever they appear, and upper case is folded, so "ABCD EFGH"
    // and "abcd-efgh" both become "abcdefgh".
    if (c == '-' || c == ' ') continue;
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // strchr finds the string's own terminator when given '\0', so a NUL needs its own test. Any
    // symbol outside the alphabet, such as 'o' or '1', rejects the code.
    if (!std::strchr(kCodeLetters, lower) || lower == '\0') return std::nullopt;
    code += lower;
  }
  // The length is checked after stripping, so eight valid symbols with any separators pass.
  if (code.size() != kCodeLength) return std::nullopt;
  return code;
}

// ---- listening ---------------------------------------------------------------

Listener::Listener(std::uint16_t port) {
  // An IPv6 socket is tried first, and an IPv4 one only when IPv6 is unavailable.
  fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool v6 = fd_ >= 0;
  if (!v6) fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw NetError(std::string("cannot open a network socket: ") + std::strerror(errno));
  int one = 1, zero = 0;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (v6) {
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The message text is taken from errno before close, which may change errno.
  if (rc != 0 || ::listen(fd_, 4) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd_);
    throw NetError("cannot wait for a guest on port " + std::to_string(port) + ": " + why);
  }
  // The kernel picks the port when 0 was asked for, so the bound port is read back for port().
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

int Listener::accept(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // Returns −1 on timeout or poll error; accept4 itself may also return −1.
  if (::poll(&p, 1, timeoutMs) <= 0) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// ---- the channel -------------------------------------------------------------

struct Channel::Streams {
  crypto_secretstream_xchacha20poly1305_state push, pull;
};

// Sets the socket to non-blocking and no-delay here, which join does only after its blocking
// connect has succeeded.
Channel::Channel(int socket) : fd_(socket), streams_(std::make_unique<Streams>()) { setNonBlocking(fd_); }

Channel::~Channel() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Channel> Channel::welcome(int socket, const std::string& code) {
  std::unique_ptr<Channel> c(new Channel(socket));
  c->handshake(true, code);
  return c;
}

// Tries each address the resolver returns until one connects. On total failure, the message
// carries the last connect error.
std::unique_ptr<Channel> Channel::join(const std::string& address, std::uint16_t port, const std::string& code) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    throw NetError("cannot find " + address + ": " + ::gai_strerror(rc));
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      why = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) throw NetError("cannot connect to " + address + " port " + std::to_string(port) + ": " + why);
  std::unique_ptr<Channel> c(new Channel(fd));
  c->handshake(false, code);
  return c;
}

// The guest sends its greeting first and the host reads first, so neither side waits on the other.
// Both then send their stream header before reading the peer's, and finally the code proofs are
// exchanged.
void Channel::handshake(bool isHost, const std::string& code) {
  needSodium();
  unsigned char pk[crypto_kx_PUBLICKEYBYTES], sk[crypto_kx_SECRETKEYBYTES];
  crypto_kx_keypair(pk, sk);
  unsigned char peer[crypto_kx_PUBLICKEYBYTES];
  unsigned char rx[crypto_kx_SESSIONKEYBYTES], tx[crypto_kx_SESSIONKEYBYTES];
  auto greeting = [&] { return std::string(kMagic, sizeof kMagic) + std::string(reinterpret_cast<char*>(pk), sizeof pk); };
  auto readGreeting = [&] {
    std::string g = receiveRaw(sizeof kMagic + sizeof peer, kHandshakeMs);
    if (g.compare(0, sizeof kMagic, std::string(kMagic, sizeof kMagic)) != 0)
      throw NetError("the other side is not a Stackle network game");
    std::memcpy(peer, g.data() + sizeof kMagic, sizeof peer);
  };
  if (isHost) {
    readGreeting();
    sendRaw(greeting());
    // Fails when the peer's public key is unacceptable. Our tx key equals the peer's rx key, so
    // each side's push stream matches the other's pull.
    if (crypto_kx_server_session_keys(rx, tx, pk, sk, peer) != 0) throw NetError("the guest sent a bad key");
  } else {
    sendRaw(greeting());
    readGreeting();
    if (crypto_kx_client_session_keys(rx, tx, pk, sk, peer) != 0) throw NetError("the host sent a bad key");
  }
  // The secret key is no longer needed once the session keys exist, so it is wiped before anything
  // else can fail.
  sodium_memzero(sk, sizeof sk);
  unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
  crypto_secretstream_xchacha20poly1305_init_push(&streams_->push, header, tx);
  sendRaw(std::string(reinterpret_cast<char*>(header), sizeof header));
  std::string peerHeader = receiveRaw(sizeof header, kHandshakeMs);
  if (crypto_secretstream_xchacha20poly1305_init_pull(&streams_->pull,
                                                      reinterpret_cast<const unsigned char*>(peerHeader.data()), rx) != 0)
    throw NetError("the other side sent a bad stream header");
  sodium_memzero(rx, sizeof rx);
  sodium_memzero(tx, sizeof tx);

  // Each side proves it knows the join code over both public keys: a party
  // in the middle holds other keys with each side and cannot prove either.
  const unsigned char* clientPk = isHost ? peer : pk;
  const unsigned char* serverPk = isHost ? pk : peer;
  Key32 key = codeKey(code, clientPk, serverPk);
  Message mine{MessageType::Confirm};
  mine.digest = proof(key, isHost ? 'h' : 'g', clientPk, serverPk);
  // The proof this side expects from the peer, made with the peer's letter.
  auto expected = proof(key, isHost ? 'g' : 'h', clientPk, serverPk);
  sodium_memzero(key.data(), key.size());
  auto theirs = [&]() -> Message {
    auto m = receive(kHandshakeMs);
    if (!m) throw NetError("the other side did not answer");
    return *m;
  };
  if (isHost) {
    // The host checks the guest's proof before sending its own, so a guest with a wrong code never
    // sees a valid host proof. The refusal is best effort: a failed send is swallowed, and
    // WrongCode is thrown either way.
    Message m = theirs();
    if (m.type != MessageType::Confirm || sodium_memcmp(m.digest.data(), expected.data(), 32) != 0) {
      Message refuse{MessageType::End};
      refuse.reason = EndReason::WrongCode;
      try {
        send(refuse);
      } catch (const NetError&) {
      }
      throw WrongCode("a guest tried to join with a wrong join code");
    }
    send(mine);
  } else {
    // The guest sends first, then waits for either the host's proof or a WrongCode refusal.
    send(mine);
    Message m = theirs();
    if (m.type == MessageType::End && m.reason == EndReason::WrongCode) throw WrongCode(endText(m.reason, true));
    if (m.type != MessageType::Confirm || sodium_memcmp(m.digest.data(), expected.data(), 32) != 0)
      throw NetError("the host could not prove it knows the join code: someone may be in between; not joining");
  }
}

// Loops until every byte is sent. MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE. The kSendMs deadline covers the whole string, not each partial send.
void Channel::sendRaw(const std::string& bytes) {
  std::size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendMs);
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      throw NetError("the connection to the other player was lost");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw NetError("the other player stopped responding");
    // Waits for the socket to become writable for the time left. The loop then retries the send
    // and rechecks the deadline.
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

// Makes at most one recv of up to 16384 bytes. Returns false on timeout or an interrupted or empty
// read, and throws when the peer has closed.
bool Channel::fill(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  int rc = ::poll(&p, 1, timeoutMs);
  if (rc <= 0) return false;
  char buf[16384];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n == 0) throw NetError("the other player closed the connection");
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    throw NetError("the connection to the other player was lost");
  }
  in_.append(buf, static_cast<std::size_t>(n));
  // in_ may hold at most one largest frame plus 64 spare bytes. A peer cannot make it grow without
  // bound.
  if (in_.size() > kMaxMessage + 64 + crypto_secretstream_xchacha20poly1305_ABYTES)
    throw NetError("the other side sent too much at once");
  return true;
}

// Used only during the handshake, before any frames. It takes exactly n bytes and leaves anything
// after them in in_ for takeFrame.
std::string Channel::receiveRaw(std::size_t n, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (in_.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw NetError("the other side did not answer in time");
    fill(static_cast<int>(left.count()));
  }
  std::string out = in_.substr(0, n);
  in_.erase(0, n);
  return out;
}

void Channel::sendFrame(const std::string& plain) {
  // The ciphertext is the plaintext plus crypto_secretstream_xchacha20poly1305_ABYTES (17): a
  // 10-byte message gives clen 27, sent as the bytes 00 00 00 1B ahead of the ciphertext.
  std::string frame(4 + plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
  auto* c = reinterpret_cast<unsigned char*>(frame.data() + 4);
  unsigned long long clen = 0;
  crypto_secretstream_xchacha20poly1305_push(&streams_->push, c, &clen,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             nullptr, 0, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
  // Big-endian: i = 0 takes bits 24–31, and i = 3 takes bits 0–7.
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>(clen >> (24 - 8 * i));
  sendRaw(frame);
}

std::optional<std::string> Channel::takeFrame() {
  if (in_.size() < 4) return std::nullopt;
  std::size_t len = 0;
  for (int i = 0; i < 4; ++i) len = (len << 8) | static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]);
  // The length is checked before waiting for the rest of the frame, so a bad length fails at once
  // instead of buffering.
  if (len < crypto_secretstream_xchacha20poly1305_ABYTES || len > kMaxMessage + crypto_secretstream_xchacha20poly1305_ABYTES)
    throw NetError("the other side sent a message of a bad length");
  if (in_.size() < 4 + len) return std::nullopt;
  std::string plain(len - crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
  unsigned long long plen = 0;
  unsigned char tag = 0;
  // Decryption fails for any altered, forged, replayed or out-of-order frame. The tag must be
  // TAG_MESSAGE, the only tag sendFrame uses.
  if (crypto_secretstream_xchacha20poly1305_pull(&streams_->pull, reinterpret_cast<unsigned char*>(plain.data()), &plen,
                                                 &tag, reinterpret_cast<const unsigned char*>(in_.data() + 4), len,
                                                 nullptr, 0) != 0 ||
      tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE)
    throw NetError("a damaged or forged message arrived");
  // Frame bytes leave the buffer only after they decrypt, and plen trims the plaintext to its real
  // length.
  in_.erase(0, 4 + len);
  plain.resize(plen);
  return plain;
}

void Channel::send(const Message& m) {
  if (fd_ < 0) throw NetError("the connection is closed");
  sendFrame(encode(m));
}

// Shutting down the write half lets the peer read everything sent, then see end of stream.
// Incoming bytes are read and dropped for up to 2000 ms, until the peer closes, errs or goes
// quiet; only then is the socket closed. A second call does nothing.
void Channel::close() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    if (::recv(fd_, buf, sizeof buf, 0) <= 0) break;
  }
  ::close(fd_);
  fd_ = -1;
}

std::optional<Message> Channel::receive(int timeoutMs) {
  if (fd_ < 0) throw NetError("the connection is closed");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A whole frame already buffered is returned without waiting. The diagnostic callback sees its
    // decrypted bytes before they are decoded.
    if (auto frame = takeFrame()) {
      if (received_) received_(*frame);
      auto m = decode(*frame);
      if (!m) throw NetError("the other side sent a malformed message");
      return m;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is clamped at zero, so even a zero timeout polls once. Nothing is
    // returned only when that poll brought no bytes and the deadline has passed; new bytes without
    // a whole frame loop again.
    if (!fill(static_cast<int>(std::max<std::int64_t>(0, left.count()))) && left.count() <= 0) return std::nullopt;
  }
}

}  // namespace host::net
