#pragma once
// The body the reader's screens share: a stack of a spinner while loading, a centred
// message when something failed or there is nothing to show, and the screen's own content.

#include <QString>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

struct ReaderBody {
  QStackedWidget *stack = nullptr;
  QWidget *spinnerPage = nullptr;
  QLabel *message = nullptr;
};

// The stack with its spinner and message pages; the content page is added by the screen.
ReaderBody makeReaderBody(QWidget *parent, const QString &messageName);

// A scrolling column of cards or rows, added to the body's stack as its content page.
struct ReaderList {
  QScrollArea *scroll = nullptr;
  QWidget *column = nullptr;
  QVBoxLayout *layout = nullptr;
};
ReaderList addReaderList(const ReaderBody &body, const QString &accessibleName);
