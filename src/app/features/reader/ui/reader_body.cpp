#include "features/reader/ui/reader_body.h"

#include "shared/dialogs/ui/fit_scroll_area.h"
#include "shared/ui/list_column.h"
#include "shared/ui/spinner.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

ReaderBody makeReaderBody(QWidget *parent, const QString &messageName) {
  ReaderBody body;
  body.stack = new QStackedWidget(parent);
  body.spinnerPage = new QWidget(body.stack);
  auto *spinnerBox = new QVBoxLayout(body.spinnerPage);
  spinnerBox->addWidget(new Spinner(body.spinnerPage), 0, Qt::AlignCenter);
  body.stack->addWidget(body.spinnerPage);
  body.message = new QLabel(body.stack);
  body.message->setObjectName(messageName);
  body.message->setAlignment(Qt::AlignCenter);
  body.message->setWordWrap(true);
  body.message->setContentsMargins(24, 24, 24, 24);
  body.stack->addWidget(body.message);
  return body;
}

ReaderList addReaderList(const ReaderBody &body, const QString &accessibleName) {
  ReaderList list;
  // Home and End scroll it too, as the page keys and arrows do.
  list.scroll = new KeyScrollArea(body.stack);
  list.scroll->setWidgetResizable(true);
  list.scroll->setFrameShape(QFrame::NoFrame);
  list.scroll->setAccessibleName(accessibleName);
  // The cards take the keyboard themselves (Tab scrolls each into view, the page keys
  // reach the list through them): the list is no stop of its own between the title bar
  // and the first card.
  list.scroll->setFocusPolicy(Qt::NoFocus);
  list.column = new ListColumn(list.scroll);
  list.layout = new QVBoxLayout(list.column);
  list.layout->setContentsMargins(16, 16, 16, 16);
  list.layout->setSpacing(12);
  list.scroll->setWidget(list.column);
  body.stack->addWidget(list.scroll);
  return list;
}
