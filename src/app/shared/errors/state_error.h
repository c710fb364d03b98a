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
// The same for a caught exception of any type; fallback when it carries no text.
QString failureMessage(std::exception_ptr failure, const QString &fallback);
