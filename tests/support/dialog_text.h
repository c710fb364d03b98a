#pragma once
// What the open dialog says: the texts of its labels, joined by "|"; empty with none open.

#include "shared/dialogs/ui/dialog_overlay.h"

#include <QLabel>
#include <QStringList>

inline QString openDialogText() {
  QStringList texts;
  if (DialogOverlay *layer = DialogOverlay::top())
    for (QLabel *label : layer->findChildren<QLabel *>())
      texts << label->text();
  return texts.join(QLatin1Char('|'));
}
