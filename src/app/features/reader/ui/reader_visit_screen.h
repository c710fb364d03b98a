#pragma once
// The visit overview of one tale: every page reached, in the order first reached, with its
// kind and a small picture, and under it the buttons not yet taken there. A page opens the
// play there; a button is recorded as taken and plays its target.

#include "features/reader/reader_progress.h"
#include "features/reader/reader_stores.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TitleBar;

class ReaderVisitScreen : public QWidget {
  Q_OBJECT
public:
  // Plays the tale from a page and completes when the play screen has closed.
  using OpenPage = std::function<QCoro::Task<>(QWidget *from, QString taleId, QString pageId)>;

  ReaderVisitScreen(std::shared_ptr<VisitStore> store, QString taleId, OpenPage openPage,
                    QWidget *parent = nullptr);
  ~ReaderVisitScreen() override;

  bool loading() const { return _loading; }
  const std::optional<Tale> &tale() const { return _tale; }
  const QList<ReaderVisit> &visits() const { return _visits; }
  // The message shown instead of the pages (a failure, or a tale without pages).
  QString bodyMessage() const;
  TitleBar *titleBar() const { return _bar; }
  // The blocks in list order (tests press their parts).
  QList<QWidget *> blocks() const;

Q_SIGNALS:
  void backRequested();
  // A load has been applied (or has failed).
  void loaded();

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QCoro::Task<> _load();
  QCoro::Task<> _open(QString pageId);
  QCoro::Task<> _take(TaleScene page, TaleChoice button);
  void _rebuild();

  std::shared_ptr<VisitStore> _store;
  QString _taleId;
  OpenPage _openPage;
  std::optional<Tale> _tale;
  QList<ReaderVisit> _visits;
  bool _loading = true;
  bool _started = false;
  std::optional<QString> _error;

  TitleBar *_bar = nullptr;
  QStackedWidget *_body = nullptr;
  QWidget *_spinnerPage = nullptr;
  QLabel *_message = nullptr;
  QScrollArea *_scroll = nullptr;
  QWidget *_list = nullptr;
  QVBoxLayout *_listLayout = nullptr;
};
