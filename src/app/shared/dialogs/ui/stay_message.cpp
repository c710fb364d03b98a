/*
 * Builds plain message dialogs on DialogOverlay. showOkDialog fills a centred, dismissible layer
 * with an optional heading, a scrolling body and an OK button, then waits on exec. showStayMessage
 * and showSavedDialog only choose the title and the text, then await it.
 */
#include "shared/dialogs/ui/stay_message.h"

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/fit_scroll_area.h"
#include "shared/text/display_text.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<> showOkDialog(QWidget *screen, QString title, QString text) {
  // With no screen there is no window to cover, so the task ends at once without showing anything.
  if (!screen)
    co_return;
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  // Dismissible: a tap outside or Escape answers dismissed, and the task then ends just as it does
  // after OK, since the result is not read.
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
  // A message: announced as an alert, by its title or else its sentence.
  layer->setAccessibleName(title.isEmpty() ? text : title);
  layer->setAlert();
  QVBoxLayout *box = layer->panelLayout();
  if (!title.isEmpty()) {
    QLabel *heading =
        NorvaneStyle::label(title, theme.textTheme.headlineSmall.withColor(theme.colorScheme.onSurface));
    heading->setObjectName(QStringLiteral("dialogTitle"));
    AccessibleRoles::markHeading(heading);
    box->addWidget(heading);
    box->addSpacing(16);
  }
  // A long text scrolls inside the dialog, the button stays in sight.
  auto *scroll = new FitScrollArea;
  scroll->setObjectName(QStringLiteral("dialogTextScroll"));
  scroll->setAccessibleName(title.isEmpty() ? QStringLiteral("Message") : title);
  auto *content = new QWidget;
  auto *contentBox = new QVBoxLayout(content);
  contentBox->setContentsMargins(0, 0, 0, 0);
  QLabel *body =
      NorvaneStyle::label(displayText(text, kDisplayParagraphChars),
                          theme.textTheme.bodyMedium.withColor(theme.colorScheme.onSurfaceVariant));
  body->setObjectName(QStringLiteral("dialogText"));
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  contentBox->addWidget(body);
  scroll->setWidget(content);
  // Stretch 1 makes the scroll area take the space that is left when _layoutPanel caps the panel's
  // height below what the content wants.
  box->addWidget(scroll, 1);
  box->addSpacing(16);
  QPushButton *ok = NorvaneStyle::filledButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("dialogOk"));
  box->addWidget(ok);
  layer->setDefaultButton(ok);
  QPointer<DialogOverlay> guard(layer);
  // finish returns early once the layer has answered, so a second click before deleteLater runs
  // does nothing.
  QObject::connect(ok, &QPushButton::clicked, layer, [guard] {
    if (guard)
      guard->finish(0);
  });
  layer->setInitialFocus(ok);
  auto showing = layer->exec();
  co_await std::move(showing);
}

QCoro::Task<> showStayMessage(QWidget *screen, QString text) {
  // An empty title means no heading; the alert is named by the text itself, and the scroll area is
  // named "Message".
  const QString noTitle;
  auto showing = showOkDialog(screen, noTitle, text);
  co_await std::move(showing);
}

QCoro::Task<> showSavedDialog(QWidget *screen, QString taleTitle) {
  const QString title = QStringLiteral("Saved");
  // A tale's title can be any length: the dialog shows a bounded part of it.
  auto showing = showOkDialog(screen, title, displayText(taleTitle));
  co_await std::move(showing);
}
