#pragma once
// The page editor's target fields: a "Goes to" field showing the page a choice or the
// back-to button leads to, and the full-screen list it opens to pick another page.

#include "features/tale/tale.h"

#include <QCoroTask>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QListWidget;

// The picture of a page for the target fields (the tale store's small picture, or its
// video's still for a video page); none when the page has none.
using PageThumbLoader = std::function<QCoro::Task<std::optional<QByteArray>>(TaleScene)>;

// The list of pages that may be picked, titled with the note; the row of the selected page
// is highlighted. A row pressed answers its id; leaving otherwise answers nothing.
class PagePickList : public QWidget {
  Q_OBJECT
public:
  PagePickList(QString note, Tale tale, QList<TaleScene> pages, QString selectedId,
               PageThumbLoader thumbFor = {}, QWidget *parent = nullptr);
  QListWidget *list() const { return _list; }
  // The answer when the list was shown outside a page stack (tests).
  std::optional<QString> picked() const { return _picked; }

Q_SIGNALS:
  void pickedPage(const QString &pageId);

private:
  void _pick(int row);

  QList<TaleScene> _pages;
  QListWidget *_list;
  std::optional<QString> _picked;
};

// Pushes the list on the page stack of `from` and answers the picked id.
QCoro::Task<std::optional<QString>> pickPage(QWidget *from, QString note, Tale tale, QList<TaleScene> pages,
                                             QString selectedId, PageThumbLoader thumbFor = {});

class PagePicker : public QPushButton {
  Q_OBJECT
public:
  explicit PagePicker(QWidget *parent = nullptr);
  // The page shown is the selected one when `pages` holds it, else the first of them.
  void setPages(const QString &note, const Tale &tale, const QList<TaleScene> &pages,
                const QString &selectedId);
  QString shownId() const { return _shownId; }
  std::function<void(const QString &)> onChanged;
  PageThumbLoader thumbFor;

private:
  QCoro::Task<> _open();
  QCoro::Task<> _loadThumb(TaleScene page);

  QString _note;
  Tale _tale;
  QList<TaleScene> _pages;
  QString _shownId;
};
