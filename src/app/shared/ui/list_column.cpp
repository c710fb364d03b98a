#include "shared/ui/list_column.h"

#include <QLayout>

QSize ListColumn::sizeHint() const {
  QLayout *rows = layout();
  if (!rows || !rows->hasHeightForWidth() || width() <= 0)
    return QWidget::sizeHint();
  // The least width the rows take, and the height they need at the width they have.
  const int least = rows->totalMinimumSize().width();
  return {std::max(least, width()), rows->totalHeightForWidth(width())};
}
