/*
 * Two coroutine dialogs built on DialogOverlay. askQuestionIndex lays out a heading followed by
 * buttons, notes and gaps, awaits the overlay's result and answers with the index of the pressed
 * button counted among buttons only. askText shows a line edit with cancel and confirm buttons and
 * answers with the field's text only when confirmed. In both, click handlers reach the layer
 * through a QPointer guard and end it with finish, and a dismissal becomes std::nullopt.
 */
#include "shared/ui/question_dialog.h"

#include "shared/ui/accessible_roles.h"

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Title (16 below it) and text (24 below it), as the app's other dialogs.
void addHeading(DialogOverlay *layer, const NorvaneTheme &theme, const QString &title, const QString &text) {
  QVBoxLayout *box = layer->panelLayout();
  // An empty title or text is left out together with the spacing after it.
  if (!title.isEmpty()) {
    QLabel *heading =
        NorvaneStyle::label(title, theme.textTheme.headlineSmall.withColor(theme.colorScheme.onSurface));
    heading->setObjectName(QStringLiteral("dialogTitle"));
    AccessibleRoles::markHeading(heading);
    box->addWidget(heading);
    box->addSpacing(16);
  }
  if (!text.isEmpty()) {
    QLabel *body =
        NorvaneStyle::label(text, theme.textTheme.bodyMedium.withColor(theme.colorScheme.onSurfaceVariant));
    body->setObjectName(QStringLiteral("dialogText"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(body);
    box->addSpacing(24);
  }
}

} // namespace

QCoro::Task<std::optional<int>> askQuestionIndex(QWidget *screen, QuestionLayout layout) {
  if (!screen)
    co_return std::nullopt;
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  // A question without buttons could never be left otherwise.
  const bool hasButton =
      std::any_of(layout.entries.cbegin(), layout.entries.cend(),
                  [](const QuestionEntry &e) { return e.kind == QuestionEntry::Kind::button; });
  // A layout with no button entry is made dismissible even when the layout asks otherwise.
  const bool dismissible = layout.dismissible || !hasButton;
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, dismissible);
  layer->setObjectName(QStringLiteral("questionDialog"));
  layer->setEscapeCloses(dismissible);
  // With no title the body text names the dialog for assistive technology.
  layer->setAccessibleName(layout.title.isEmpty() ? layout.text : layout.title);
  addHeading(layer, theme, layout.title, layout.text);
  QVBoxLayout *box = layer->panelLayout();
  // Handlers capture this guard rather than the raw pointer, so a click arriving after the layer
  // is gone does nothing.
  QPointer<DialogOverlay> guard(layer);
  QPushButton *first = nullptr;
  int buttons = 0;
  bool previousWasButton = false;
  for (const QuestionEntry &entry : layout.entries) {
    switch (entry.kind) {
    case QuestionEntry::Kind::button: {
      // The 8-unit gap goes only between consecutive buttons; notes and gaps bring their own
      // spacing.
      if (previousWasButton)
        box->addSpacing(8);
      QPushButton *button = NorvaneStyle::filledButton(entry.text);
      button->setObjectName(QStringLiteral("questionButton%1").arg(buttons));
      // The index counts buttons only: entries button, note, button give indices 0 and 1.
      const int index = buttons++;
      // With the layer as context the connection ends when the layer is destroyed.
      QObject::connect(button, &QPushButton::clicked, layer, [guard, index] {
        if (guard)
          guard->finish(index);
      });
      box->addWidget(button);
      if (!first)
        first = button;
      previousWasButton = true;
      break;
    }
    case QuestionEntry::Kind::note: {
      box->addSpacing(12);
      QLabel *note = NorvaneStyle::label(
          entry.text, theme.textTheme.bodyMedium.withColor(theme.colorScheme.onSurfaceVariant));
      note->setObjectName(QStringLiteral("questionNote"));
      box->addWidget(note);
      box->addSpacing(12);
      previousWasButton = false;
      break;
    }
    case QuestionEntry::Kind::gap:
      box->addSpacing(16);
      previousWasButton = false;
      break;
    }
  }
  if (first)
    layer->setInitialFocus(first);
  auto shown = layer->exec();
  const int result = co_await std::move(shown);
  // A dismissal or any negative code from the overlay is no answer.
  if (result == DialogOverlay::dismissed || result < 0)
    co_return std::nullopt;
  co_return result;
}

QCoro::Task<std::optional<QString>> askText(QWidget *screen, TextQuestion question) {
  if (!screen)
    co_return std::nullopt;
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  // This dialog is always dismissible: Escape, a tap outside or Cancel all end it without an
  // answer.
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
  layer->setObjectName(QStringLiteral("textDialog"));
  layer->setAccessibleName(question.title.isEmpty() ? question.hint : question.title);
  // The hint serves as placeholder and accessible name instead of a body text, so the heading
  // carries only the title.
  addHeading(layer, theme, question.title, QString());
  QVBoxLayout *box = layer->panelLayout();

  auto *field = new QLineEdit(question.initialText);
  field->setObjectName(QStringLiteral("textDialogField"));
  field->setPlaceholderText(question.hint);
  field->setAccessibleName(question.title.isEmpty() ? question.hint : question.title);
  field->setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  field->setMinimumHeight(40);
  // Selecting the initial text makes the first key typed replace it.
  field->selectAll();
  box->addWidget(field);
  box->addSpacing(24);

  QPushButton *cancel = NorvaneStyle::filledButton(question.cancelText);
  cancel->setObjectName(QStringLiteral("textDialogCancel"));
  QPushButton *confirm = NorvaneStyle::filledButton(question.confirmText);
  confirm->setObjectName(QStringLiteral("textDialogConfirm"));
  box->addWidget(cancel);
  box->addSpacing(8);
  box->addWidget(confirm);

  // The answer is read from the field when the layer reports the confirming button; the
  // text is kept here because the field goes with the layer.
  constexpr int confirmed = 1;
  auto answer = std::make_shared<QString>();
  QPointer<DialogOverlay> guard(layer);
  QObject::connect(cancel, &QPushButton::clicked, layer, [guard] {
    if (guard)
      guard->finish(DialogOverlay::dismissed);
  });
  // Shared by the confirm button and Return in the field, so both end the dialog the same way.
  auto submit = [guard, field, answer] {
    if (!guard)
      return;
    *answer = field->text();
    guard->finish(confirmed);
  };
  QObject::connect(confirm, &QPushButton::clicked, layer, submit);
  QObject::connect(field, &QLineEdit::returnPressed, layer, submit);
  layer->setInitialFocus(field);
  auto shown = layer->exec();
  const int result = co_await std::move(shown);
  // Any other code, from Cancel, Escape or a tap outside, gives no text, even if the field was
  // edited.
  if (result != confirmed)
    co_return std::nullopt;
  co_return *answer;
}
