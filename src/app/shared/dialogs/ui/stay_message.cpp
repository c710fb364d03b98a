#include "shared/dialogs/ui/stay_message.h"

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<> showOkDialog(QWidget *screen, QString title, QString text) {
  if (!screen)
    co_return;
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
  QVBoxLayout *box = layer->panelLayout();
  if (!title.isEmpty()) {
    QLabel *heading = NorvaneStyle::label(title, theme.textTheme.headlineSmall.withColor(theme.colorScheme.onSurface));
    heading->setObjectName(QStringLiteral("dialogTitle"));
    box->addWidget(heading);
    box->addSpacing(16);
  }
  QLabel *body = NorvaneStyle::label(text, theme.textTheme.bodyMedium.withColor(theme.colorScheme.onSurfaceVariant));
  body->setObjectName(QStringLiteral("dialogText"));
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->addWidget(body);
  box->addSpacing(16);
  QPushButton *ok = NorvaneStyle::filledButton(QStringLiteral("OK"));
  box->addWidget(ok);
  QPointer<DialogOverlay> guard(layer);
  QObject::connect(ok, &QPushButton::clicked, layer, [guard] {
    if (guard)
      guard->finish(0);
  });
  layer->setInitialFocus(ok);
  co_await layer->exec();
}

QCoro::Task<> showStayMessage(QWidget *screen, QString text) {
  const QString noTitle;
  co_await showOkDialog(screen, noTitle, text);
}

QCoro::Task<> showSavedDialog(QWidget *screen, QString taleTitle) {
  const QString title = QStringLiteral("Saved");
  co_await showOkDialog(screen, title, taleTitle);
}
