#pragma once
// The app's question dialogs, on DialogOverlay:
//
// - Question<T>: an optional title and text, then full-width filled buttons stacked one
//   above the other (with optional notes and gaps between them); answers the value of the
//   chosen button, none when dismissed (a tap outside or Escape, where the question lets
//   the user dismiss it):
//
//     auto ask = Question<bool>()
//                    .title(QStringLiteral("Clean Drive"))
//                    .text(QStringLiteral("Every sent file ... will stop working."))
//                    .button(QStringLiteral("Cancel"), false)
//                    .button(QStringLiteral("Continue"), true)
//                    .ask(this);
//     const std::optional<bool> answer = co_await std::move(ask);
//
// - askText: a title, one text field (initial text, hint), then the cancel and the
//   confirming button stacked; answers the field's text, none when cancelled or dismissed.
//   Enter in the field answers the text too.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

// One line of a question dialog below its text.
struct QuestionEntry {
  enum class Kind { button, note, gap };
  Kind kind = Kind::button;
  QString text;
};

struct QuestionLayout {
  QString title;
  QString text;
  QList<QuestionEntry> entries;
  bool dismissible = true;
};

// Shows the dialog; answers the index of the chosen button among the buttons (0 for the
// first button, notes and gaps not counted), or none when dismissed or when the screen
// is gone.
QCoro::Task<std::optional<int>> askQuestionIndex(QWidget *screen, QuestionLayout layout);

template <typename T> class Question {
public:
  Question &title(QString title) {
    _layout.title = std::move(title);
    return *this;
  }
  Question &text(QString text) {
    _layout.text = std::move(text);
    return *this;
  }
  Question &button(QString text, T value) {
    _layout.entries.append({QuestionEntry::Kind::button, std::move(text)});
    _values.push_back(std::move(value));
    return *this;
  }
  // A line of text between buttons.
  Question &note(QString text) {
    _layout.entries.append({QuestionEntry::Kind::note, std::move(text)});
    return *this;
  }
  // Extra room between buttons.
  Question &gap() {
    _layout.entries.append({QuestionEntry::Kind::gap, QString()});
    return *this;
  }
  // Off: a tap outside and Escape do nothing; only a button closes the dialog.
  Question &dismissible(bool dismissible) {
    _layout.dismissible = dismissible;
    return *this;
  }

  // Everything the dialog needs is copied, so the builder may go before the answer comes.
  QCoro::Task<std::optional<T>> ask(QWidget *screen) const { return _ask(screen, _layout, _values); }

private:
  static QCoro::Task<std::optional<T>> _ask(QWidget *screen, QuestionLayout layout, std::vector<T> values) {
    auto shown = askQuestionIndex(screen, std::move(layout));
    const std::optional<int> index = co_await std::move(shown);
    if (!index || *index < 0 || std::size_t(*index) >= values.size())
      co_return std::nullopt;
    co_return values[std::size_t(*index)];
  }

  QuestionLayout _layout;
  std::vector<T> _values;
};

struct TextQuestion {
  QString title;
  QString initialText;
  QString hint;
  QString confirmText = QStringLiteral("OK");
  QString cancelText = QStringLiteral("Cancel");
};

// Answers the field's text as typed (not trimmed), none when cancelled, dismissed, or
// when the screen is gone.
QCoro::Task<std::optional<QString>> askText(QWidget *screen, TextQuestion question);
