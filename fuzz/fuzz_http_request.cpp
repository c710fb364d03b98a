// Fuzz target: the HTTP request head parser that reads what strangers send to the Wi-Fi
// share and the sign-in listener. The first input byte picks where the rest is split in
// two (as TCP may split it) and the limits: the split never changes the outcome. A head
// that is accepted keeps every rule (sizes, token method, visible target, version, valid
// header names and values), and written back out in plain form it reads as the same
// request.

#include "shared/net/http_request_parser.h"

#include <cstdint>
#include <cstdlib>

namespace {

using State = HttpRequestParser::State;

bool visible(const QByteArray &text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return false;
  return !text.isEmpty();
}

void check(const QByteArray &bytes, qsizetype split, const HttpLimits &limits) {
  HttpRequestParser whole(limits);
  const State state = whole.feed(bytes);
  HttpRequestParser twoPieces(limits);
  twoPieces.feed(bytes.left(split));
  twoPieces.feed(bytes.mid(split));
  if (twoPieces.state() != state)
    std::abort();
  if (state == State::NeedMore && bytes.size() >= limits.maxHeadBytes)
    std::abort();
  if (state != State::Done)
    return;
  const HttpRequest &r = whole.request();
  const HttpRequest &p = twoPieces.request();
  // Bytes fed after the head was done are ignored, so the pieces' rest is a beginning of
  // the whole one's.
  if (r.method != p.method || r.target != p.target || r.version != p.version || r.headers != p.headers ||
      !whole.rest().startsWith(twoPieces.rest()))
    std::abort();
  // The head and what followed it make up the input exactly.
  const qsizetype headSize = bytes.size() - whole.rest().size();
  if (headSize > limits.maxHeadBytes || !bytes.endsWith(whole.rest()))
    std::abort();
  if (!visible(r.method) || !visible(r.target) || (r.version != "HTTP/1.1" && r.version != "HTTP/1.0") ||
      r.headers.size() > limits.maxHeaders)
    std::abort();
  QByteArray plain = r.method + ' ' + r.target + ' ' + r.version + "\r\n";
  for (const auto &[name, value] : r.headers) {
    if (!visible(name) || name.contains(':') || value != value.trimmed())
      std::abort();
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        std::abort();
    plain += name + ": " + value + "\r\n";
  }
  plain += "\r\n";
  HttpLimits roomy = limits;
  roomy.maxHeadBytes = plain.size() + 1;
  HttpRequestParser again(roomy);
  if (again.feed(plain) != State::Done || again.request().method != r.method ||
      again.request().target != r.target || again.request().headers != r.headers || !again.rest().isEmpty())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  const qsizetype split = bytes.isEmpty() ? 0 : qsizetype(data[0]) * 37 % (bytes.size() + 1);
  HttpLimits small;
  small.maxHeadBytes = 64 + data[0] % 64;
  small.maxHeaders = 1 + data[0] % 4;
  check(bytes, split, small);
  check(bytes, split, HttpLimits{});
  return 0;
}
