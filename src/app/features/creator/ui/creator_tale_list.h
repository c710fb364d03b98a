#pragma once
// The creator's home: the tales of the library as cards (open, export, clone, send,
// delete), the sort order, and "New tale". The state and its work live in
// CreatorListSession; this screen draws it and asks the user its questions.
//
// Two screens it opens are not part of it and are reached through the roads the app hands
// it: the tale editor (opened for a card or a new tale) and the send dialogs.

#include "features/creator/creator_list.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class BusyCover;
class OtherAppsCard;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class TaleListSortButton;
class TitleBar;
class TurnBatches;

class CreatorTaleListScreen : public QWidget {
  Q_OBJECT
public:
  // Opens the tale editor for a tale and completes when it has closed.
  using TaleEditorOpener = std::function<QCoro::Task<>(QWidget *screen, QString taleId)>;
  // Runs the send dialogs for a tale and completes when they are done.
  using SendAction = std::function<QCoro::Task<>(QWidget *screen, SavedTale tale)>;
  struct Roads {
    TaleEditorOpener openTaleEditor;
    SendAction send;
  };

  CreatorTaleListScreen(CreatorStoreSource source, Roads roads, QWidget *parent = nullptr);
  ~CreatorTaleListScreen() override;

  const std::shared_ptr<CreatorListSession> &session() const { return _session; }
  QPushButton *newTaleButton() const { return _newTale; }
  QPushButton *retryButton() const { return _retry; }
  QWidget *listArea() const;
  BusyCover *busyCover() const { return _busy; }

  // The card actions and "New tale" as the buttons run them (tests await them).
  QCoro::Task<> createTale();
  QCoro::Task<> openTale(SavedTale tale);
  QCoro::Task<> deleteTale(SavedTale tale);
  QCoro::Task<> cloneTale(SavedTale tale);
  QCoro::Task<> exportTale(SavedTale tale);
  QCoro::Task<> sendTale(SavedTale tale);

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void _refresh();
  void _rebuildCards();
  void _placeNewTale();
  QWidget *_otherAppsCard();
  // Gives the keyboard to the card of _focusTale once it is built and shown.
  void _focusPendingCard();

  std::shared_ptr<CreatorListSession> _session;
  Roads _roads;
  TitleBar *_bar = nullptr;
  TaleListSortButton *_sort = nullptr;
  QWidget *_body = nullptr;
  QStackedLayout *_pages = nullptr;
  QWidget *_loadingPage = nullptr;
  QWidget *_failedPage = nullptr;
  QWidget *_emptyPage = nullptr;
  QVBoxLayout *_emptyColumn = nullptr;
  QScrollArea *_scroll = nullptr;
  QVBoxLayout *_cards = nullptr;
  TurnBatches *_cardBatches = nullptr;
  QPushButton *_retry = nullptr;
  QPushButton *_newTale = nullptr;
  BusyCover *_busy = nullptr;
  QString _shownList; // what the cards were built from
  QString _focusTale; // a tale just made whose card takes the keyboard when it shows
  bool _started = false;
  QString _themeApplied;
};
