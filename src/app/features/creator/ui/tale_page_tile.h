#pragma once
// One row of the tale editor's page list: its drag handle, picture, name, marks, words and
// way on, and its copy and delete buttons.

#include "features/creator/tale_edit.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

namespace tale_editor {
// Starts an editor action without waiting for it; its failure is logged.
void start(QCoro::Task<> task);
// The colour at that opacity: the muted marks of the rows and the editor.
QColor withAlpha(QColor color, double alpha);
} // namespace tale_editor

class IconButton;
class QLabel;
class VideoFrameStill;

// Where a page row's picture and video still come from.
using PageImageLoad = std::function<QCoro::Task<std::optional<QByteArray>>(QString taleId, TaleScene page)>;

// A page row's picture: the page's thumbnail, or its video's still, in a 64 by 64
// rounded square; an image mark while a picture is not there yet.
class PageThumbView : public QWidget {
  Q_OBJECT
public:
  PageThumbView(PageImageLoad thumb, PageImageLoad still, QWidget *parent = nullptr);
  void setFields(QString taleId, TaleScene page, int refresh);
  bool hasPicture() const { return !_image.isNull(); }
  VideoFrameStill *videoStill() const { return _still; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QCoro::Task<> _load();

  PageImageLoad _thumb;
  PageImageLoad _stillLoad;
  VideoFrameStill *_still = nullptr;
  QString _taleId;
  TaleScene _page;
  int _refresh = 0;
  bool _loaded = false;
  int _generation = 0;
  QImage _image;
};

// A page row's small marks (text, video, image, audio, muted, loop), wrapping when needed.
class PageMarksView : public QWidget {
  Q_OBJECT
public:
  explicit PageMarksView(QList<PageMark> marks, QWidget *parent = nullptr);
  const QList<PageMark> &marks() const { return _marks; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QList<PageMark> _marks;
};

// One row of the page list. Tapping it (or Enter on it) opens the page; its handle moves
// it (dragging, or Up/Down on the focused handle).
class TalePageTile : public QWidget {
  Q_OBJECT
public:
  struct Actions {
    std::function<void()> edit, copy, remove;
    std::function<void(int to)> move;                  // keyboard move to that index
    std::function<void(QPoint globalPos)> dragMoved;   // the handle is being dragged
    std::function<void(QPoint globalPos)> dragDropped; // the handle was let go
  };
  TalePageTile(int index, int count, const QString &taleId, const TaleScene &page, int thumbRefresh,
               PageImageLoad thumb, PageImageLoad still, Actions actions, QWidget *parent = nullptr);

  const QString &pageId() const { return _pageId; }
  int index() const { return _index; }
  QWidget *handle() const { return _handle; }
  IconButton *copyButton() const { return _copy; }
  IconButton *deleteButton() const { return _delete; }
  PageThumbView *thumb() const { return _thumb; }
  PageMarksView *marks() const { return _marks; }
  QString nameText() const;
  QString wordsText() const;
  QString wayOnText() const;
  // How wide the row's words are laid out: the page list judges by it how many lines the
  // words of rows not made yet take.
  int wordsWidth() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  QString _pageId;
  int _index = 0;
  Actions _actions;
  QWidget *_handle = nullptr;
  PageThumbView *_thumb = nullptr;
  PageMarksView *_marks = nullptr;
  QLabel *_name = nullptr;
  QLabel *_words = nullptr;
  QLabel *_wayOn = nullptr;
  IconButton *_copy = nullptr;
  IconButton *_delete = nullptr;
  bool _keyboardFocus = false;
};
