#pragma once
// The error for a sentence that an operation throws when it cannot go on in the state it
// finds (not signed in, no file id in an answer, sign-in not set up...). Its message is
// meant for the user and is shown as it is, with no prefix or type name. It stands beside
// TaleFileException (a tale file or the library refused something) and
// FileSystemException (a file operation failed, with its path), which stay distinct.
//
// failureMessage turns any caught failure into the one sentence a message dialog shows.

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

class StateError : public std::exception {
public:
  explicit StateError(QString message);
  QString message() const { return _message; }
  const char *what() const noexcept override { return _what.constData(); }

private:
  QString _message;
  QByteArray _what;
};

// The sentence of a failure: the message of a StateError or a TaleFileException as it is;
// the text of any other exception (a FileSystemException's names its path).
QString failureMessage(const std::exception &failure);

// Shown for a failure that carries no sentence of its own.
inline constexpr const char *kSomethingWentWrong = "Something went wrong.";

namespace failure_detail {
QString anyText(std::exception_ptr failure, const QString &fallback);
QString sentenceOnly(std::exception_ptr failure, const QString &fallback,
                     bool (*isSentence)(const std::exception &));
} // namespace failure_detail

// The one sentence a screen shows for a caught failure of any type; fallback when there is
// none or it carries no text. With no types named, any exception's text is shown. With
// types named (a feature's own sentence errors, such as TaleFileException), only a
// StateError or one of those speaks for itself: any other failure shows the fallback and
// its text goes to the log, since it may name a path or an inner detail nobody can act on.
template <typename... Sentence> QString failureMessage(std::exception_ptr failure, const QString &fallback) {
  if constexpr (sizeof...(Sentence) == 0)
    return failure_detail::anyText(std::move(failure), fallback);
  else
    return failure_detail::sentenceOnly(std::move(failure), fallback, [](const std::exception &e) {
      return ((dynamic_cast<const Sentence *>(&e) != nullptr) || ...);
    });
}
