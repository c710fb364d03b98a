/*
 * Builds one row of the page list: a drag handle, a thumbnail, the page's name, label, mark icons,
 * words cut to two lines, the way-on text, and copy and delete buttons. The row holds an Actions
 * set of callbacks; the handle gets a pointer to that set and calls move, dragMoved and
 * dragDropped, while the row calls edit on a click, Enter, Space or an assistive press, and its
 * buttons call copy and remove. The words label and the marks view report a height for a given
 * width, so the page list can size rows before they are shown. The thumbnail loads its picture
 * only on its first paint, and a generation count drops loads that a newer one has replaced.
 */
#include "features/creator/ui/tale_page_tile.h"

#include "features/creator/ui/video_frame_still.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/norvane_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

// Hands the coroutine to startDetached with a name for it, so callers need not await it.
void tale_editor::start(QCoro::Task<> task) {
  startDetached(std::move(task), "a tale editor action");
}

// The color is taken by value, so the caller's color keeps its alpha; only the returned copy
// changes.
QColor tale_editor::withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

namespace {

constexpr int kThumbSide = 64;
// Mark lines wrap at (width + kMarkGap) / (kMarkSide + kMarkGap), the same (width + 6) / 22 the
// page list uses to judge a row's shape, so these values and that formula must change together.
constexpr int kMarkSide = 16;
constexpr int kMarkGap = 6;

using tale_editor::start;
using tale_editor::withAlpha;

// The muted speaker has no icon of the app's set: a speaker with a slash across it.
void paintMutedSpeaker(QPainter &p, const QRectF &box, const QColor &color) {
  // The path is drawn on a 24-unit grid scaled to the box: for a 16 px box u is about 0.67, so
  // grid x 12 lands about 8 px in.
  const double u = box.width() / 24.0;
  const auto at = [&](double x, double y) { return QPointF(box.left() + x * u, box.top() + y * u); };
  QPainterPath speaker;
  speaker.moveTo(at(3, 9));
  speaker.lineTo(at(7, 9));
  speaker.lineTo(at(12, 4));
  speaker.lineTo(at(12, 20));
  speaker.lineTo(at(7, 15));
  speaker.lineTo(at(3, 15));
  speaker.closeSubpath();
  p.fillPath(speaker, color);
  // The pen width scales with the box, so the slash stays in proportion at any size.
  p.setPen(QPen(color, 2 * u, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(at(15, 9), at(21, 15));
  p.drawLine(at(21, 9), at(15, 15));
}

void paintMark(QPainter &p, PageMark mark, const QRectF &box, const QColor &color) {
  // There is no default case: a mark not listed here paints nothing.
  switch (mark) {
  case PageMark::Text:
    NorvaneIcons::paint(p, NorvaneIcon::document, box, color);
    break;
  case PageMark::Video:
    NorvaneIcons::paint(p, NorvaneIcon::videoCamera, box, color);
    break;
  case PageMark::Image:
    NorvaneIcons::paint(p, NorvaneIcon::image, box, color);
    break;
  case PageMark::Audio:
    NorvaneIcons::paint(p, NorvaneIcon::note, box, color);
    break;
  case PageMark::Muted:
    paintMutedSpeaker(p, box, color);
    break;
  case PageMark::Loop:
    NorvaneIcons::paint(p, NorvaneIcon::loop, box, color);
    break;
  }
}

// The drag handle of a row: moves the row by mouse, or by Up/Down while focused.
class DragHandle : public QWidget {
public:
  // _actions points at the owning tile's own Actions member, so the handle calls the callbacks the
  // tile holds rather than a copy.
  DragHandle(int index, TalePageTile::Actions *actions, QWidget *parent)
      : QWidget(parent), _index(index), _actions(actions) {
    setFixedSize(32, 48);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(QStringLiteral("Move page"));
    setToolTip(QStringLiteral("Move page (drag, or Up and Down)"));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const NorvaneTheme theme = NorvaneStyle::themeOf(this);
    // The ring is drawn only when focus came from the keyboard (see focusInEvent); a click gives
    // no ring.
    if (_keyboardFocus) {
      p.setPen(QPen(theme.colorScheme.primary, 2));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    // The 24 px icon sits 4 px from the left and is centred vertically: in the 48 px handle its
    // top is at 12.
    const QRectF box(QPointF(4, (height() - 24) / 2.0), QSizeF(24, 24));
    NorvaneIcons::paint(p, NorvaneIcon::dragHandle, box, withAlpha(theme.colorScheme.onSurface, 0.7));
  }
  // A left press only records where it happened; no drag is reported until the pointer has moved
  // far enough.
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() != Qt::LeftButton)
      return QWidget::mousePressEvent(event);
    _pressAt = event->globalPosition().toPoint();
    _dragging = false;
    setCursor(Qt::ClosedHandCursor);
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent *event) override {
    // Moves without a recorded left press (plain hovering, or other buttons) are ignored.
    if (!_pressAt)
      return;
    const QPoint now = event->globalPosition().toPoint();
    // A drag starts once the Manhattan distance reaches the platform's drag distance: with 10,
    // moving 6 right and 5 down (11) starts it. After that every move reports the global position.
    if (!_dragging && (now - *_pressAt).manhattanLength() >= QApplication::startDragDistance())
      _dragging = true;
    if (_dragging && _actions->dragMoved)
      _actions->dragMoved(now);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Any button's release clears the press, and the state is reset before the drop callback runs.
    setCursor(Qt::OpenHandCursor);
    const bool dropped = _pressAt && _dragging;
    _pressAt.reset();
    _dragging = false;
    event->accept();
    // The row may be rebuilt by the drop: nothing of this handle is used after it.
    if (dropped && _actions->dragDropped)
      _actions->dragDropped(event->globalPosition().toPoint());
  }
  void keyPressEvent(QKeyEvent *event) override {
    // Any modifier other than Keypad or Alt goes to the base class, so Shift+Up does not move the
    // page but Alt+Up does.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::AltModifier)) {
      QWidget::keyPressEvent(event);
      return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      // The first row's Up gives -1 and the last row's Down gives count; the list's move callback
      // drops targets outside 0 to count - 1.
      const int to = _index + (event->key() == Qt::Key_Up ? -1 : 1);
      if (_actions->move)
        _actions->move(to);
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent *event) override {
    // The ring shows for Tab, Backtab and Other reasons, the last being what the page list uses
    // when it places focus after a rebuild or a keyboard step.
    _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::OtherFocusReason;
    update();
    QWidget::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent *event) override {
    _keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
  }

private:
  int _index;
  TalePageTile::Actions *_actions;
  std::optional<QPoint> _pressAt;
  bool _dragging = false;
  bool _keyboardFocus = false;
};

// Plain text keeps any markup in a page label from being read as rich text.
QLabel *wrappedLabel(const QString &text, const NorvaneTextStyle &style, QWidget *parent) {
  QLabel *label = NorvaneStyle::label(text, style, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The words line: at most two lines, the rest cut with an ellipsis. One layout pass finds
// where the first line breaks (a long tale has a row per page, so this stays cheap).
QString twoLines(const QString &text, const QFont &font, int width) {
  // With no width known the text comes back unchanged, newlines included.
  if (width <= 0)
    return text;
  QString rest = text;
  // Newlines become spaces so the only line break is the one the layout pass finds.
  rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QFontMetrics metrics(font);
  QTextLayout layout(rest, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine first = layout.createLine();
  if (!first.isValid()) {
    layout.endLayout();
    return rest;
  }
  first.setLineWidth(width);
  // breakAt is the index just past the first line's text; when it reaches the end, everything fits
  // on one line.
  const int breakAt = first.textStart() + first.textLength();
  layout.endLayout();
  if (breakAt >= rest.size())
    return rest;
  // Only the tail is elided, so the result has at most one newline and therefore at most two
  // lines.
  const QString head = rest.left(breakAt).trimmed();
  const QString tail = rest.mid(breakAt).trimmed();
  // A first word wider than the row: one line, cut.
  if (head.isEmpty() || metrics.horizontalAdvance(head) > width)
    return metrics.elidedText(rest, Qt::ElideRight, width);
  return head + QLatin1Char('\n') + metrics.elidedText(tail, Qt::ElideRight, width);
}

// Keeps the full text and shows it cut to two lines at the current width; the accessible name
// keeps the full text.
class TwoLineLabel : public QLabel {
public:
  TwoLineLabel(QString text, const NorvaneTextStyle &style, QWidget *parent)
      : QLabel(parent), _full(std::move(text)) {
    setFont(NorvaneStyle::font(style));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, style.color);
    setPalette(pal);
    setTextFormat(Qt::PlainText);
    setAccessibleName(_full);
    // An Ignored horizontal policy stops a long text from widening the row; the width comes from
    // the layout alone.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(QFontMetrics(font()).lineSpacing() * 1);
    setText(_full);
  }
  const QString &full() const { return _full; }
  // The height the cut text takes at that width: the page list places its rows by it
  // before they are shown.
  bool hasHeightForWidth() const override { return true; }
  // Counts the lines of the cut text (one or two) and adds line spacing per extra line: with a
  // font height of 17 and spacing of 19, two lines give 36 plus the margins.
  int heightForWidth(int width) const override {
    const QString shown = twoLines(_full, font(), width);
    const int lines = int(shown.count(QLatin1Char('\n'))) + 1;
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return metrics.height() + (lines - 1) * metrics.lineSpacing() + margins.top() + margins.bottom();
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QLabel::resizeEvent(event);
    // _cutFor skips re-cutting when only the height changed.
    if (width() == _cutFor)
      return;
    _cutFor = width();
    const QString shown = twoLines(_full, font(), width());
    // Text is set only when the cut differs, which avoids a needless relayout.
    if (shown != text())
      setText(shown);
  }

private:
  QString _full;
  int _cutFor = -1;
};

} // namespace

// ---------------------------------------------------------------- PageThumbView

PageThumbView::PageThumbView(PageImageLoad thumb, PageImageLoad still, QWidget *parent)
    : QWidget(parent), _thumb(std::move(thumb)), _stillLoad(std::move(still)) {
  setFixedSize(kThumbSide, kThumbSide);
  setFocusPolicy(Qt::NoFocus);
}

void PageThumbView::setFields(QString taleId, TaleScene page, int refresh) {
  // Only the tale id, image, video and refresh count decide whether the picture must load again;
  // other page fields leave it as it is.
  const bool changed =
      taleId != _taleId || page.image != _page.image || page.video != _page.video || refresh != _refresh;
  const bool hadVideo = _page.video.has_value();
  _taleId = std::move(taleId);
  _page = std::move(page);
  _refresh = refresh;
  // A video page gets a still child lying over the view, made once and then updated; it is deleted
  // when the page no longer has a video.
  if (_page.video) {
    if (!_still) {
      _still = new VideoFrameStill(
          [load = _stillLoad](QString id, TaleScene scene) -> QCoro::Task<std::optional<QByteArray>> {
            if (!load)
              co_return std::nullopt;
            auto loading = load(std::move(id), std::move(scene));
            std::optional<QByteArray> bytes = co_await std::move(loading);
            co_return bytes;
          },
          _taleId, _page, _refresh, this);
      _still->setGeometry(rect());
      // The row speaks for its picture.
      _still->setAccessibleName(QString());
      _still->setAttribute(Qt::WA_TransparentForMouseEvents);
      // A child made after its parent was shown stays hidden until shown explicitly.
      if (isVisible())
        _still->show();
    } else {
      _still->setFields(_taleId, _page, _refresh);
    }
  } else if (_still) {
    delete _still;
    _still = nullptr;
  }
  // Resetting to unloaded makes the next paint start a new load.
  if (changed || hadVideo != _page.video.has_value()) {
    _image = QImage();
    _loaded = false;
    update();
  }
}

void PageThumbView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Rows scrolled out of view are never painted: their pictures load when they come into view.
  if (!_loaded)
    update();
}

QCoro::Task<> PageThumbView::_load() {
  // _loaded is set before any await, so repeated paints do not start the load twice; the
  // generation increment makes any earlier load still in flight drop its result.
  _loaded = true;
  const int generation = ++_generation;
  // With no image, a video page or no loader, nothing loads and the image stays null.
  if (!_page.image || _page.video || !_thumb)
    co_return;
  // The view can be deleted while the load is awaited; the QPointer tells whether it still exists.
  QPointer<PageThumbView> self(this);
  auto loading = _thumb(_taleId, _page);
  const std::optional<QByteArray> bytes = co_await std::move(loading);
  // The result is dropped if the view is gone, hidden, or a later load has started.
  if (!self || !self->isVisible() || generation != _generation)
    co_return;
  // A failed load or unreadable bytes leave a null image, so the paint falls back to the
  // placeholder icon.
  _image = bytes ? QImage::fromData(*bytes) : QImage();
  update();
}

void PageThumbView::paintEvent(QPaintEvent *) {
  // Loading starts on the first paint, so rows never scrolled into view never load a picture.
  if (!_loaded)
    start(_load());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 8, 8);
  p.setClipPath(clip);
  p.fillRect(rect(), theme.colorScheme.surface);
  if (_page.video)
    return; // the still lies on top
  if (!_image.isNull()) {
    // The image covers the square and is centred: a 128x32 image scales to 256x64, drawn at x =
    // -96, with the rounded clip cutting the overhang.
    const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.drawImage(target, _image);
    return;
  }
  // The placeholder is centred: 20 + 24 + 20 fills the 64 px side.
  if (_page.image)
    NorvaneIcons::paint(p, NorvaneIcon::image, QRectF(20, 20, 24, 24),
                        withAlpha(theme.colorScheme.onSurface, 0.7));
}

// ---------------------------------------------------------------- PageMarksView

PageMarksView::PageMarksView(QList<PageMark> marks, QWidget *parent)
    : QWidget(parent), _marks(std::move(marks)) {
  setFocusPolicy(Qt::NoFocus);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height for width lets the column give the icons as many lines as its width needs.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // A page with no marks takes no room in the row.
  setVisible(!_marks.isEmpty());
}

int PageMarksView::heightForWidth(int width) const {
  if (_marks.isEmpty())
    return 0;
  // At width 60, (60 + 6) / 22 gives 3 per line; 7 marks then take 3 lines, 3 * 16 + 2 * 6 = 60
  // px.
  const int perLine = std::max(1, (width + kMarkGap) / (kMarkSide + kMarkGap));
  const int lines = int((_marks.size() + perLine - 1) / perLine);
  return lines * kMarkSide + (lines - 1) * kMarkGap;
}

QSize PageMarksView::sizeHint() const {
  const int n = int(_marks.size());
  // The hint puts all marks on one line: 3 marks give 3 * 16 + 2 * 6 = 60 by 16.
  return QSize(n * kMarkSide + std::max(0, n - 1) * kMarkGap, n ? kMarkSide : 0);
}

void PageMarksView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = withAlpha(NorvaneStyle::themeOf(this).colorScheme.onSurface, 0.7);
  int x = 0;
  int y = 0;
  for (PageMark mark : _marks) {
    // The first mark of a line is always drawn, even when it overflows, which matches the
    // one-per-line minimum in heightForWidth.
    if (x > 0 && x + kMarkSide > width()) {
      x = 0;
      y += kMarkSide + kMarkGap;
    }
    paintMark(p, mark, QRectF(x, y, kMarkSide, kMarkSide), color);
    x += kMarkSide + kMarkGap;
  }
}

// ---------------------------------------------------------------- TalePageTile

TalePageTile::TalePageTile(int index, int count, const QString &taleId, const TaleScene &page,
                           int thumbRefresh, PageImageLoad thumb, PageImageLoad still, Actions actions,
                           QWidget *parent)
    : QWidget(parent), _pageId(page.id), _index(index), _actions(std::move(actions)) {
  setObjectName(QStringLiteral("PageTile"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  const NorvaneTheme theme = NorvaneStyle::themeOf(parent ? parent : this);
  const QColor onSurface = theme.colorScheme.onSurface;

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(8, 10, 8, 10);
  row->setSpacing(10);

  // The handle receives the address of _actions, which the initializer list has already filled.
  _handle = new DragHandle(index, &_actions, this);
  row->addWidget(_handle, 0, Qt::AlignVCenter);

  _thumb = new PageThumbView(std::move(thumb), std::move(still), this);
  _thumb->setFields(taleId, page, thumbRefresh);
  row->addWidget(_thumb, 0, Qt::AlignTop);

  auto *column = new QVBoxLayout;
  column->setSpacing(4);
  // The name uses a one-based number out of the page count.
  _name = NorvaneStyle::label(pageListName(index + 1, count),
                              theme.textTheme.titleMedium.withColor(onSurface), this);
  column->addWidget(_name);
  const QString label = page.label.value_or(QString()).trimmed();
  // The label is added only when its trimmed text is not empty, the same trimmed text the page
  // list measures to judge a row's shape.
  if (!label.isEmpty())
    column->addWidget(wrappedLabel(label, theme.textTheme.bodySmall.withColor(onSurface), this));
  _marks = new PageMarksView(pageMarks(page), this);
  column->addWidget(_marks);
  _words = new TwoLineLabel(pageRowWords(page),
                            theme.textTheme.bodyMedium.withColor(withAlpha(onSurface, 0.7)), this);
  column->addWidget(_words);
  _wayOn = NorvaneStyle::label(pageWayOn(page),
                               theme.textTheme.labelLarge.withColor(theme.colorScheme.primary), this);
  _wayOn->setTextFormat(Qt::PlainText);
  column->addWidget(_wayOn);
  // The stretch of 1 gives the text column all the spare width, so the words' width is what
  // remains beside the handle, thumbnail and buttons.
  row->addLayout(column, 1);

  auto *buttons = new QVBoxLayout;
  buttons->setSpacing(0);
  _copy = new IconButton(NorvaneIcon::copy, QStringLiteral("Copy page"), this);
  _delete = new IconButton(NorvaneIcon::trash, QStringLiteral("Delete page"), this);
  connect(_copy, &IconButton::clicked, this, [this] {
    if (_actions.copy)
      _actions.copy();
  });
  connect(_delete, &IconButton::clicked, this, [this] {
    if (_actions.remove)
      _actions.remove();
  });
  buttons->addWidget(_copy);
  buttons->addWidget(_delete);
  // The stretch keeps the buttons at the top of the row.
  buttons->addStretch(1);
  row->addLayout(buttons);

  // The accessible name joins the name and the full words, not the cut ones.
  setAccessibleName(nameText() + QStringLiteral(": ") + wordsText());
  setAccessibleDescription(wayOnText());
  // Assistive technology opens the page as a tap does.
  AccessibleRoles::setPressAction(this, [this] {
    if (_actions.edit)
      _actions.edit();
  });
  // The tile comes before its handle in the tab chain, matching parts 0 and 1 in the page list's
  // rowIndexOf and focusStep.
  setTabOrder(this, _handle);
}

QString TalePageTile::nameText() const {
  return _name->text();
}
QString TalePageTile::wordsText() const {
  // _words is created as a TwoLineLabel in the constructor; full returns the text before cutting.
  return static_cast<TwoLineLabel *>(_words)->full();
}
// The width is meaningful only after the layout ran; the page list activates the layout before
// reading it.
int TalePageTile::wordsWidth() const {
  return _words->width();
}
QString TalePageTile::wayOnText() const {
  return _wayOn->text();
}

void TalePageTile::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  // The 1 px inset keeps the 2 px focus pen inside the widget.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(Qt::NoPen);
  p.setBrush(NorvaneStyle::tonalColor(theme));
  p.drawRoundedRect(box, 12, 12);
  if (_keyboardFocus) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme.colorScheme.primary, 2));
    p.drawRoundedRect(box, 12, 12);
  }
}

void TalePageTile::mouseReleaseEvent(QMouseEvent *event) {
  // A left release counts as a tap only inside the tile, so pressing and then moving off the tile
  // opens nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _actions.edit) {
    event->accept();
    _actions.edit();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TalePageTile::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      _actions.edit) {
    event->accept();
    _actions.edit();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TalePageTile::focusInEvent(QFocusEvent *event) {
  // Any reason but a mouse click shows the ring, a wider rule than the handle's.
  _keyboardFocus = event->reason() != Qt::MouseFocusReason;
  update();
  QWidget::focusInEvent(event);
}

void TalePageTile::focusOutEvent(QFocusEvent *event) {
  _keyboardFocus = false;
  update();
  QWidget::focusOutEvent(event);
}
