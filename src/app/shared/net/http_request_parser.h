#pragma once
// The head of one HTTP/1.x request, read incrementally from whatever bytes arrive, with
// hard limits so that a peer cannot make it hold much memory. Pure: no sockets here.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <chrono>
#include <optional>

struct HttpLimits {
  qsizetype maxHeadBytes = 8 * 1024;             // request line, headers and the empty line
  int maxHeaders = 64;                           // header lines
  std::chrono::milliseconds firstByteTime{3000}; // from connection to its first byte
  std::chrono::milliseconds headTime{10000};     // from connection to the end of the head
  // Longest time the receiver takes (acknowledges) no byte of an answer; then it is cut.
  std::chrono::milliseconds sendIdleTime{120000};
  // A transfer whose receiver took fewer than stallBytes in the last stallTime gives its
  // slot up while others wait for one. "Took" means acknowledged by the peer, not handed
  // to the system: a slow receiver behind a full send queue still counts as moving. The
  // pair lies well under the receiving app's own least pace (32 KiB in 30 s), so a receiver
  // that keeps that pace is never cut, even reading in bursts.
  std::chrono::milliseconds stallTime{90000};
  qint64 stallBytes = 32 * 1024;
  int maxHalfOpen = 64; // connections without a whole head; a new one sheds the oldest of the
                        // peer address that holds the most
  // Half-open connections older than slowAfter from one peer address; a new one from there
  // sheds the oldest.
  int maxHalfOpenPerAddress = 16;
  std::chrono::milliseconds slowAfter{1000};
  // File transfers at once; more wait for a slot, as long as it takes (the transfers that
  // hold slots either move or give them up). Sending a file costs a socket and an open
  // file, the bytes move inside the system, so a whole room fits.
  int maxActive = 64;
  int maxWaiting = 128; // requests waiting for a slot; more get 503
};

struct HttpRequest {
  QByteArray method;                            // e.g. "GET"
  QByteArray target;                            // as sent: path and query, e.g. "/a/b?x=1"
  QByteArray version;                           // "HTTP/1.1" or "HTTP/1.0"
  QList<QPair<QByteArray, QByteArray>> headers; // names as sent, values trimmed

  // The target's path (before any "?"), still percent-encoded.
  QByteArray path() const;
  // The target's query (after the first "?"), still encoded; empty when there is none.
  QByteArray query() const;
  // The first header of that name (compared without case).
  std::optional<QByteArray> header(const QByteArray &name) const;
};

class HttpRequestParser {
public:
  enum class State {
    NeedMore, // the head has not ended yet
    Done,     // request() holds the head; bytes after it are in rest()
    Bad,      // not an HTTP/1.x request head (answer 400)
    TooLarge, // over the head size or header count (answer 431)
  };

  explicit HttpRequestParser(HttpLimits limits = {}) : _limits(limits) {}

  // Takes the next bytes. Once the state is not NeedMore, further bytes are ignored.
  State feed(const QByteArray &bytes);
  State state() const { return _state; }
  const HttpRequest &request() const { return _request; }
  // Bytes that followed the head (a body, or a next request), never parsed here.
  const QByteArray &rest() const { return _rest; }

private:
  State _parseHead(const QByteArray &head);

  HttpLimits _limits;
  State _state = State::NeedMore;
  QByteArray _buffer;
  QByteArray _rest;
  HttpRequest _request;
};
