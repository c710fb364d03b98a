#pragma once
// The reader's first screen: every tale on the device as a card, the order of the cards,
// and the get-a-tale dialog (a pasted link, or a tale file picked from the device).

#include "features/reader/reader_get_tale.h"
#include "features/reader/reader_stores.h"
#include "features/tale/device_downloads.h"
#include "features/tale/tale_list_order.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class IconButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TaleListCard;
class TaleListSortButton;
class TitleBar;
class TurnBatches;

class ReaderListScreen : public QWidget {
  Q_OBJECT
public:
  // Shows the visit overview of a tale and completes when it has closed.
  using OpenTale = std::function<QCoro::Task<>(QWidget *from, QString taleId)>;
  // Where the list leads: the readers of pasted links, and the visit overview of a tale
  // (completes when it has left). Empty ones lead nowhere.
  struct Roads {
    TaleLinkRoads links;
    OpenTale openTale;
  };

  // store: the library (empty: none, the list says it cannot read the tales); with
  // sharedText the list starts fetching that text by itself once shown.
  ReaderListScreen(ReaderListStoreSource store, Roads roads, std::optional<QString> sharedText = std::nullopt,
                   QWidget *parent = nullptr);
  ~ReaderListScreen() override;

  bool loading() const { return _loading; }
  const QList<SavedTale> &tales() const { return _tales; }
  TaleListOrder order() const { return _order; }
  QString themeId() const { return _themeId; }
  // The message the body shows instead of cards (none, empty list, or a failure).
  QString bodyMessage() const;

  TitleBar *titleBar() const { return _bar; }
  TaleListSortButton *sortButton() const { return _sort; }
  IconButton *getButton() const { return _get; }
  QList<TaleListCard *> cards() const;

Q_SIGNALS:
  // The back action (title bar or Escape).
  void backRequested();
  // A load of the list has been applied.
  void reloaded();
  // A tale arrived and its "Saved" dialog was closed.
  void taleImported(QString title);
  // A get-a-tale attempt has ended (imported, failed or dropped).
  void getTaleEnded();

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QCoro::Task<> _start();
  QCoro::Task<> _reload();
  void _onLibraryChanged();
  QCoro::Task<> _chooseOrder(TaleListOrder order);
  QCoro::Task<> _open(QString taleId);
  QCoro::Task<> _getTale(std::optional<QString> text);
  QCoro::Task<> _fetchLink(QString text);
  QCoro::Task<> _importWifi(QUrl address);
  QCoro::Task<> _fetchAndImport(std::function<QCoro::Task<SavedTale>()> fetch);
  QCoro::Task<> _importFile(ChosenImport chosen);
  QCoro::Task<> _afterImport(SavedTale saved);
  void _rebuild();
  void _restyle();

  std::optional<QString> _sharedText;
  std::shared_ptr<ReaderListStore> _store;
  ReaderListStoreSource _storeSource;
  Roads _roads;
  QList<SavedTale> _tales;
  TaleListOrder _order = TaleListOrder::newest;
  QString _themeId = QStringLiteral("Norvane");
  bool _loading = true;
  bool _watchesLibrary = false;
  bool _started = false;
  int _reloadGeneration = 0;
  std::optional<QString> _error;
  // The tale whose card had the keyboard when the cards were last taken down.
  std::optional<QString> _focusTale;

  TitleBar *_bar = nullptr;
  TaleListSortButton *_sort = nullptr;
  IconButton *_get = nullptr;
  QStackedWidget *_body = nullptr;
  QWidget *_spinnerPage = nullptr;
  QLabel *_message = nullptr;
  QScrollArea *_scroll = nullptr;
  QWidget *_cards = nullptr;
  QVBoxLayout *_cardsLayout = nullptr;
  TurnBatches *_cardBatches = nullptr;
};

// The get-a-tale dialog over screen: the pasted text ("Get"), a chosen file's private
// copy, or nothing ("Close", Escape, a tap outside).
struct GetTaleAnswer {
  std::optional<QString> text;
  std::optional<ChosenImport> chosen;
};
QCoro::Task<GetTaleAnswer> askGetTale(QWidget *screen);
