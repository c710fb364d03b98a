#include "shared/net/http_request_parser.h"

#include <algorithm>

namespace {

// RFC 9110 token characters (methods and header names).
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  switch (c) {
  case '!':
  case '#':
  case '$':
  case '%':
  case '&':
  case '\'':
  case '*':
  case '+':
  case '-':
  case '.':
  case '^':
  case '_':
  case '`':
  case '|':
  case '~':
    return true;
  default:
    return false;
  }
}

bool isToken(const QByteArray &text) {
  if (text.isEmpty())
    return false;
  for (const char c : text)
    if (!isTokenChar(c))
      return false;
  return true;
}

// Visible ASCII only: no spaces, controls or bytes above 0x7E in a request target.
bool isTarget(const QByteArray &text) {
  if (text.isEmpty())
    return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
      return false;
  }
  return true;
}

// Header values: tabs and visible characters, including bytes of other encodings; no
// other control characters (a NUL or a lone CR never reaches a handler).
bool isFieldValue(const QByteArray &text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F)
      return false;
  }
  return true;
}

// Splits at "\r\n", also accepting a bare "\n" as the line end.
QList<QByteArray> headLines(const QByteArray &head) {
  QList<QByteArray> lines = head.split('\n');
  for (QByteArray &line : lines)
    if (line.endsWith('\r'))
      line.chop(1);
  return lines;
}

} // namespace

QByteArray HttpRequest::path() const {
  const qsizetype q = target.indexOf('?');
  return q < 0 ? target : target.left(q);
}

QByteArray HttpRequest::query() const {
  const qsizetype q = target.indexOf('?');
  return q < 0 ? QByteArray() : target.mid(q + 1);
}

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  return std::nullopt;
}

HttpRequestParser::State HttpRequestParser::feed(const QByteArray &bytes) {
  if (_state != State::NeedMore)
    return _state;
  // Only the new bytes (and three before them) can complete the end of the head.
  const qsizetype from = std::max<qsizetype>(0, _buffer.size() - 3);
  _buffer += bytes;
  qsizetype end = -1;
  qsizetype endLength = 0;
  for (qsizetype i = from; i < _buffer.size(); ++i) {
    if (_buffer[i] != '\n')
      continue;
    if (i + 1 < _buffer.size() && _buffer[i + 1] == '\n') {
      end = i;
      endLength = 2;
      break;
    }
    if (i + 2 < _buffer.size() && _buffer[i + 1] == '\r' && _buffer[i + 2] == '\n') {
      end = i;
      endLength = 3;
      break;
    }
  }
  // One rule, whatever way the bytes were split: the head with its closing empty line
  // may be at most maxHeadBytes long. A head not ended yet is longer than what is
  // buffered, so a full buffer without its end is already too large.
  if (end < 0) {
    if (_buffer.size() >= _limits.maxHeadBytes)
      _state = State::TooLarge;
    return _state;
  }
  if (end + endLength > _limits.maxHeadBytes) {
    _state = State::TooLarge;
    return _state;
  }
  QByteArray head = _buffer.left(end);
  if (head.endsWith('\r'))
    head.chop(1);
  _rest = _buffer.mid(end + endLength);
  _buffer.clear();
  _state = _parseHead(head);
  return _state;
}

HttpRequestParser::State HttpRequestParser::_parseHead(const QByteArray &head) {
  QList<QByteArray> lines = headLines(head);
  // A client may send empty lines before the request line.
  while (!lines.isEmpty() && lines.front().isEmpty())
    lines.pop_front();
  if (lines.isEmpty())
    return State::Bad;
  const QList<QByteArray> parts = lines.front().split(' ');
  if (parts.size() != 3 || !isToken(parts[0]) || !isTarget(parts[1]) ||
      (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
    return State::Bad;
  HttpRequest request;
  request.method = parts[0];
  request.target = parts[1];
  request.version = parts[2];
  if (lines.size() - 1 > _limits.maxHeaders)
    return State::TooLarge;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray &line = lines[i];
    // Folded continuation lines are obsolete and refused.
    if (line.isEmpty() || line.front() == ' ' || line.front() == '\t')
      return State::Bad;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
      return State::Bad;
    const QByteArray name = line.left(colon);
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (!isToken(name) || !isFieldValue(value))
      return State::Bad;
    request.headers.append({name, value});
  }
  _request = std::move(request);
  return State::Done;
}
