#pragma once
// What both tale lists show: the sort button and one card per tale.

#include "features/tale/tale_list_order.h"

#include <QByteArray>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QMenu;

class TaleListSortButton : public QToolButton {
  Q_OBJECT
public:
  TaleListSortButton(TaleListOrder order, std::function<void(TaleListOrder)> onSelected,
                     QWidget *parent = nullptr);
  TaleListOrder order() const { return _order; }
  void setOrder(TaleListOrder order);
  QMenu *sortMenu() const { return _menu; }
  // As large as the title bar's other buttons.
  QSize sizeHint() const override { return {48, 48}; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  TaleListOrder _order;
  std::function<void(TaleListOrder)> _onSelected;
  QMenu *_menu = nullptr;
};

struct NorvaneTheme;
// The colour a card is filled with: the look's card colour, lifted off the ground when
// the two are too close to tell apart (the black-surface looks).
QColor taleCardFill(const NorvaneTheme &theme);

// "1 page" or "N pages".
QString talePageCountText(int pageCount);

class TaleListCard : public QFrame {
  Q_OBJECT
public:
  TaleListCard(QString title, int pageCount, std::optional<QByteArray> cover, std::function<void()> onTap,
               QList<QWidget *> actions, QIcon fallbackIcon, QWidget *parent = nullptr);

  QString title() const { return _title; }
  QLabel *pageCountLabel() const { return _pageCount; }
  QWidget *coverWidget() const { return _cover; }
  // The cover image is decoded off the UI thread; until it arrives (or when there is
  // none, or it cannot be read) the fallback square shows.
  bool coverPending() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QString _title;
  std::function<void()> _onTap;
  QLabel *_pageCount = nullptr;
  QWidget *_cover = nullptr;
  bool _pressed = false;
};

// Drops the covers decoded so far; cards decode them again as they are built.
void forgetDecodedTaleCovers();

// How many cards, `gap` apart, it takes at most to fill a list `height` high: the cards
// built at once when a list opens.
int taleCardsFilling(int height, int gap);

// Builds a long list's items a few at a time, so that no turn of the event loop waits on
// all of them: the first screenful at once, the rest in batches of a few milliseconds per
// turn, in order.
class TurnBatches : public QObject {
  Q_OBJECT
public:
  explicit TurnBatches(QObject *parent = nullptr);
  // Stops any earlier run. build(i) makes item i; batchDone() runs after each batch. The
  // first batch, made at once, holds `screenful` items.
  void start(int count, std::function<void(int)> build, std::function<void()> batchDone = {},
             int screenful = 20);
  void stop();
  bool running() const { return _next < _count; }

Q_SIGNALS:
  void finished();

private:
  void _batch(bool first);

  int _count = 0;
  int _next = 0;
  int _screenful = 0;
  quint64 _run = 0;
  QTimer *_turn = nullptr;
  qint64 _itemNs = 0; // what one item took last turn, made and shown
  std::function<void(int)> _build;
  std::function<void()> _batchDone;
};
