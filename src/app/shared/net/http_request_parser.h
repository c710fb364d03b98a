#pragma once
// The head of one HTTP/1.x request, read incrementally from whatever bytes arrive, with
// hard limits so that a peer cannot make it hold much memory. Pure: no sockets here.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <chrono>
#include <optional>

struct HttpLimits {
  qsizetype maxHeadBytes = 8 * 1024;              // request line, headers and the empty line
  int maxHeaders = 64;                            // header lines
  std::chrono::milliseconds firstByteTime{3000};  // from connection to its first byte
  std::chrono::milliseconds headTime{10000};      // from connection to the end of the head
  std::chrono::milliseconds sendIdleTime{120000}; // longest pause while a receiver takes no bytes
  // A transfer that hands over no byte this long while others wait for a slot gives its
  // slot up; a request waits for a slot at most headTime.
  std::chrono::milliseconds stallTime{5000};
  int maxHalfOpen = 64; // connections without a whole head; a new one sheds the oldest of the
                        // peer address that holds the most
  // Half-open connections older than slowAfter from one peer address; a new one from there
  // sheds the oldest.
  int maxHalfOpenPerAddress = 16;
  std::chrono::milliseconds slowAfter{1000};
  int maxActive = 8;   // file transfers at once; more wait for a slot
  int maxWaiting = 64; // requests waiting for a slot; more get 503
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
