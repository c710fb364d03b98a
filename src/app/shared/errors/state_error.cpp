/*
 * StateError keeps its message as a QString and as UTF-8 bytes, so what() returns a pointer that
 * lives as long as the error. The helpers rethrow a stored failure to reach its std::exception,
 * take its sentence, and fall back when there is none or it is empty.
 */
#include "shared/errors/state_error.h"

#include <QDebug>

// _what is built from _message after the move; this works because _message is declared first.
StateError::StateError(QString message) : _message(std::move(message)), _what(_message.toUtf8()) {}

QString failureMessage(const std::exception &failure) {
  if (const auto *state = dynamic_cast<const StateError *>(&failure))
    return state->message();
  // A TaleFileException's text is its sentence, as UTF-8.
  return QString::fromUtf8(failure.what());
}

namespace failure_detail {

QString anyText(std::exception_ptr failure, const QString &fallback) {
  if (!failure)
    return fallback;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    const QString text = failureMessage(e);
    return text.isEmpty() ? fallback : text;
  } catch (...) {
    return fallback;
  }
}

QString sentenceOnly(std::exception_ptr failure, const QString &fallback,
                     bool (*isSentence)(const std::exception &)) {
  if (!failure)
    return fallback;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    // Any other type is logged, and the fallback is returned after the catch.
    if (dynamic_cast<const StateError *>(&e) || isSentence(e)) {
      const QString text = failureMessage(e);
      return text.isEmpty() ? fallback : text;
    }
    qWarning().noquote() << "failed:" << e.what();
  } catch (...) {
  }
  return fallback;
}

} // namespace failure_detail
