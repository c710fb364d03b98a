#pragma once
// The open dialog as a test reads it: what it says and its buttons.

#include "shared/dialogs/ui/dialog_overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

// The texts of its labels, joined by "|"; empty with none open.
inline QString openDialogText() {
  QStringList texts;
  if (DialogOverlay *layer = DialogOverlay::top())
    for (QLabel *label : layer->findChildren<QLabel *>())
      texts << label->text();
  return texts.join(QLatin1Char('|'));
}

// The shown dialog's button with this text (a shown one before a hidden one); none while no
// dialog shows.
inline QPushButton *openDialogButton(const QString &text) {
  DialogOverlay *layer = DialogOverlay::top();
  if (!layer || !layer->isVisible())
    return nullptr;
  QPushButton *hidden = nullptr;
  for (QPushButton *button : layer->findChildren<QPushButton *>()) {
    if (button->text() != text)
      continue;
    if (button->isVisible())
      return button;
    if (!hidden)
      hidden = button;
  }
  return hidden;
}
