/*
 * Builds the visit overview of one tale. On the first show it loads the tale and then its visit
 * records, and `_rebuild` fills a scrolling column with one card per visited page still found in
 * the tale, in the order of the visit list. Each card has a tappable head and one outlined button
 * per untaken choice. The head shows the page number, up to three lines of the page's words, and
 * its kind word; pages that are not plain words also get a small still that loads on its own.
 * Tapping a head plays from that page; a button first records the choice, then plays its target.
 * Both reload the screen once play closes, and a stacked body switches between spinner, message
 * and list.
 */
#include "features/reader/ui/reader_visit_screen.h"

#include "features/home/ui/app_help_ui.h"
#include "features/reader/choice_buttons.h"
#include "features/reader/reader_visits.h"
#include "features/reader/ui/reader_body.h"
#include "features/tale/tale_errors.h"
#include "shared/errors/state_error.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/spinner.h"
#include "shared/ui/title_bar.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Shown when a tale loaded without error but has no scenes.
const QString kNoPages = QStringLiteral("This tale has no pages yet.");

// Words over at most three lines, the last cut with an ellipsis.
class ThreeLines : public QWidget {
public:
  ThreeLines(QString text, QWidget *parent) : QWidget(parent), _text(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  // Before the widget has a width, the hint counts lines at a 200 px width; the height is lines
  // times line spacing, so three lines at 18 px spacing give 54.
  QSize sizeHint() const override {
    return {200, int(_lines(width() > 0 ? width() : 200).size()) * _lineHeight()};
  }
  bool hasHeightForWidth() const override { return true; }
  // With a fixed vertical policy this is the height the layout gives: exactly as many lines as fit
  // at the offered width.
  int heightForWidth(int w) const override { return int(_lines(w).size()) * _lineHeight(); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    int y = 0;
    for (const QString &line : _lines(width())) {
      p.drawText(QRect(0, y, width(), _lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += _lineHeight();
    }
  }

private:
  int _lineHeight() const { return fontMetrics().lineSpacing(); }
  // QTextLayout breaks the text at width w. The first two lines are taken as laid out and trimmed.
  // When a third line starts, all remaining text from its start is collapsed to single spaces and
  // elided into that one line, and layout stops. So text that would wrap to five lines gives two
  // full lines plus one ending in an ellipsis, and shorter text gives one or two lines.
  QStringList _lines(int w) const {
    QStringList lines;
    QTextLayout layout(_text, font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(w);
      // The third line takes everything left, so no fourth line is ever laid out.
      if (lines.size() == 2) {
        const QString rest = _text.mid(line.textStart()).simplified();
        lines << fontMetrics().elidedText(rest, Qt::ElideRight, w);
        break;
      }
      lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
  }
  QString _text;
};

// The 28 by 28 picture of a page: its photo thumbnail or its video's first frame. Shows
// nothing while it loads and a picture icon when none comes; only the newest load applies.
class PageStill : public QWidget {
public:
  using Loader = std::function<QCoro::Task<std::optional<QByteArray>>()>;
  PageStill(Loader loader, QColor surface, QColor iconColor, QWidget *parent)
      : QWidget(parent), _surface(surface), _iconColor(iconColor) {
    setFixedSize(28, 28);
    setObjectName(QStringLiteral("pageStill"));
    _load(std::move(loader));
  }
  bool done() const { return _done; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 4, 4);
    p.fillPath(clip, _surface);
    // Until the load settles, only the rounded surface is painted.
    if (!_done)
      return;
    // A failed load, no bytes, or bytes QImage cannot decode all leave _image null, so the picture
    // icon is drawn 5 px inside the square.
    if (_image.isNull()) {
      NorvaneIcons::paint(p, NorvaneIcon::image, QRectF(rect()).adjusted(5, 5, -5, -5), _iconColor);
      return;
    }
    p.setClipPath(clip);
    // The image is scaled to cover the whole square with its aspect kept, then centred; the
    // overflow is cut by the rounded clip. For example, a 56 by 28 image stays 56 by 28 and is
    // placed at x = -14.
    const QSize covered = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
    p.drawImage(target, _image);
  }

private:
  // A loader that throws is logged and treated like one that gave no bytes, so the still settles
  // to the icon rather than staying blank. The QPointer stops a widget deleted during the await
  // from being touched.
  QCoro::Task<> _load(Loader loader) {
    QPointer<PageStill> self(this);
    const int k = ++_generation;
    std::optional<QByteArray> bytes;
    try {
      auto loading = loader();
      bytes = co_await std::move(loading);
    } catch (const std::exception &e) {
      qWarning() << "page still:" << e.what();
    }
    if (!self || _generation != k)
      co_return;
    if (bytes)
      _image = QImage::fromData(*bytes);
    _done = true;
    setProperty("loaded", true);
    update();
  }
  QColor _surface;
  QColor _iconColor;
  QImage _image;
  int _generation = 0;
  bool _done = false;
};

// The tappable upper part of a block.
class BlockHead : public QWidget {
public:
  BlockHead(std::function<void()> onTap, QWidget *parent) : QWidget(parent), _onTap(std::move(onTap)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // WA_Hover makes Qt repaint on mouse enter and leave, which the hover wash in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    // The app's focus ring marks keyboard focus, in the head's own rounding.
    NorvaneStyle::setFocusRadius(this, 10);
    // Assistive technology presses it as a tap does.
    AccessibleRoles::setPressAction(this, [this] { _onTap(); });
  }

protected:
  // A release outside the head counts as no tap, so a press dragged away is dropped.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      _onTap();
  }
  void keyPressEvent(QKeyEvent *event) override {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      _onTap();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent *) override {
    // With neither focus nor hover nothing is painted; focus gets a stronger wash (0.16 alpha)
    // than hover (0.08).
    if (!hasFocus() && !underMouse())
      return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const NorvaneTheme theme = NorvaneStyle::themeOf(this);
    QColor wash = theme.colorScheme.primary;
    wash.setAlphaF(hasFocus() ? 0.16 : 0.08);
    p.setBrush(wash);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
  }

private:
  std::function<void()> _onTap;
};

class VisitCard : public QFrame {
public:
  explicit VisitCard(QWidget *parent) : QFrame(parent) { setObjectName(QStringLiteral("visitBlock")); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const NorvaneTheme theme = NorvaneStyle::themeOf(this);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.colorScheme.surfaceVariant);
    // The half-pixel inset keeps the 1 px outline inside the rect, on pixel centres.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }
};

} // namespace

// Loading does not start here but waits for the first show; the closing _rebuild shows the
// spinner, since _loading starts true.
ReaderVisitScreen::ReaderVisitScreen(std::shared_ptr<VisitStore> store, QString taleId, OpenPage openPage,
                                     QWidget *parent)
    : QWidget(parent), _store(std::move(store)), _taleId(std::move(taleId)), _openPage(std::move(openPage)) {
  setObjectName(QStringLiteral("readerVisitScreen"));
  // The default theme applies until a tale supplies its own; _rebuild reapplies it each time.
  NorvaneStyle::apply(this, std::nullopt);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  _bar = new TitleBar(QStringLiteral("Reader"), TitleBar::Leading::back, this);
  _bar->addActionWidget(new HelpInfoButton(QStringLiteral("visited_pages"), _bar));
  connect(_bar, &TitleBar::backClicked, this, &ReaderVisitScreen::backRequested);
  root->addWidget(_bar);

  const ReaderBody body = makeReaderBody(this, QStringLiteral("bodyMessage"));
  _body = body.stack;
  _spinnerPage = body.spinnerPage;
  _message = body.message;
  const ReaderList list = addReaderList(body, QStringLiteral("Visited pages"));
  _scroll = list.scroll;
  _list = list.column;
  _listLayout = list.layout;
  root->addWidget(_body, 1);
  _rebuild();
}

ReaderVisitScreen::~ReaderVisitScreen() = default;

QString ReaderVisitScreen::bodyMessage() const {
  // Empty unless the message page is the current one, so the spinner and list states both give an
  // empty string.
  return _body->currentWidget() == _message ? _message->text() : QString();
}

QList<QWidget *> ReaderVisitScreen::blocks() const {
  QList<QWidget *> shown;
  // Only widget items count; the trailing stretch added by _rebuild has no widget and is skipped.
  for (int i = 0; i < _listLayout->count(); ++i) {
    if (QWidget *w = _listLayout->itemAt(i)->widget())
      shown.append(w);
  }
  return shown;
}

void ReaderVisitScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only the first show loads; later reloads come from _open after play closes.
  if (_started)
    return;
  _started = true;
  _load();
}

void ReaderVisitScreen::keyPressEvent(QKeyEvent *event) {
  // Only Escape without modifiers means back; any other key goes to QWidget.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Q_EMIT backRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The store is copied into a local shared pointer so it stays alive across the awaits. The tale is
// loaded first, then its visits; an exception from either step is turned into the screen's message
// by failureMessage.
QCoro::Task<> ReaderVisitScreen::_load() {
  QPointer<ReaderVisitScreen> self(this);
  std::shared_ptr<VisitStore> store = _store;
  std::optional<Tale> tale;
  QList<ReaderVisit> visits;
  std::optional<QString> error;
  try {
    auto loading = store->load(_taleId);
    tale = (co_await std::move(loading)).tale;
    auto reading = loadTaleVisits(*tale);
    visits = co_await std::move(reading);
  } catch (...) {
    // Any other failure is shown too: a spinner that never ends would trap the reader.
    error = failureMessage<TaleFileException>(std::current_exception(), QString::fromUtf8(kCouldNotOpenTale));
  }
  if (!self)
    co_return;
  // _loading never becomes true again, so a reload keeps the old list on screen until the new one
  // replaces it.
  _loading = false;
  _error = error;
  // On failure the previous tale and visits are kept, but _rebuild still shows the message,
  // because _error is checked first.
  if (!error) {
    _tale = tale;
    _visits = visits;
  }
  _rebuild();
  Q_EMIT loaded();
}

// With no OpenPage road nothing happens. Otherwise the screen reloads after play closes, so pages
// newly visited during play appear, unless the screen was deleted meanwhile.
QCoro::Task<> ReaderVisitScreen::_open(QString pageId) {
  if (!_openPage)
    co_return;
  QPointer<ReaderVisitScreen> self(this);
  auto playing = _openPage(this, _taleId, pageId);
  co_await std::move(playing);
  if (!self)
    co_return;
  auto loading = _load();
  co_await std::move(loading);
}

// The choice is recorded before its target plays, so the reload that _open makes after play sees
// it already recorded.
QCoro::Task<> ReaderVisitScreen::_take(TaleScene page, TaleChoice button) {
  QPointer<ReaderVisitScreen> self(this);
  auto taking = ReaderProgress::take(_taleId, page.id, button);
  co_await std::move(taking);
  if (!self)
    co_return;
  auto opening = _open(button.next);
  co_await std::move(opening);
}

void ReaderVisitScreen::_rebuild() {
  // Theme and title follow the tale whenever one is loaded, including while the message is shown.
  NorvaneStyle::apply(this, _tale ? std::optional<QString>(_tale->themeId) : std::nullopt);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  _bar->setTitle(_tale ? _tale->title : QStringLiteral("Reader"));
  _message->setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  if (_loading) {
    _body->setCurrentWidget(_spinnerPage);
    return;
  }
  // A failure takes precedence over content; a loaded tale with no scenes shows kNoPages.
  if (_error || !_tale || _tale->scenes.isEmpty()) {
    _message->setText(_error.value_or(kNoPages));
    _body->setCurrentWidget(_message);
    return;
  }
  // Takes down every old card and the old trailing stretch; hide stops the cards painting until
  // deleteLater removes them.
  while (QLayoutItem *item = _listLayout->takeAt(0)) {
    if (QWidget *w = item->widget()) {
      w->hide();
      w->deleteLater(); // the pressed button may be inside
    }
    delete item;
  }
  const Tale tale = *_tale;
  for (const ReaderVisit &visit : _visits) {
    // Visits whose page no longer exists in the tale are skipped, so they get no card.
    const std::optional<TaleScene> found = readerScene(tale, visit.id);
    if (!found)
      continue;
    const TaleScene page = *found;
    const int number = readerPageNumber(tale, page.id);
    auto *card = new VisitCard(_list);
    card->setProperty("pageId", page.id);
    auto *cardBox = new QVBoxLayout(card);
    cardBox->setContentsMargins(8, 8, 8, 12);
    cardBox->setSpacing(8);

    const QString pageId = page.id;
    // The page id is captured by value, so the tap still knows its page after the loop has moved
    // on.
    auto *head = new BlockHead([this, pageId] { _open(pageId); }, card);
    head->setObjectName(QStringLiteral("blockHead"));
    head->setAccessibleName(QStringLiteral("Page ") + QString::number(number));
    auto *headBox = new QVBoxLayout(head);
    headBox->setContentsMargins(8, 8, 8, 8);
    headBox->setSpacing(6);
    QLabel *title =
        NorvaneStyle::label(QStringLiteral("Page ") + QString::number(number),
                            theme.textTheme.titleMedium.withColor(theme.colorScheme.onSurface), head);
    headBox->addWidget(title);
    const QString words = page.text.trimmed();
    // The words block is added only when the page has non-blank text.
    if (!words.isEmpty()) {
      auto *text = new ThreeLines(words, head);
      text->setObjectName(QStringLiteral("pageWords"));
      text->setFont(NorvaneStyle::font(theme.textTheme.bodyMedium));
      QPalette palette = text->palette();
      palette.setColor(QPalette::WindowText, theme.colorScheme.onSurfaceVariant);
      text->setPalette(palette);
      headBox->addWidget(text);
    }
    auto *kindRow = new QHBoxLayout;
    kindRow->setSpacing(8);
    const QString kind = visitKindWord(page);
    // Pages whose kind word is "Words" get no still. "Video" pages load a frame of their video,
    // and every other kind loads a thumbnail. The store and tale id are copied so the loader does
    // not reach through the screen.
    if (kind != QStringLiteral("Words")) {
      std::shared_ptr<VisitStore> store = _store;
      const QString taleId = _taleId;
      PageStill::Loader loader;
      if (kind == QStringLiteral("Video"))
        loader = [store, taleId, page] { return store->videoStill(taleId, page); };
      else
        loader = [store, taleId, page] { return store->thumbFor(taleId, page); };
      kindRow->addWidget(
          new PageStill(loader, theme.colorScheme.surface, theme.colorScheme.onSurfaceVariant, head));
    }
    QLabel *kindWord =
        NorvaneStyle::label(kind, theme.textTheme.labelLarge.withColor(theme.colorScheme.primary), head);
    kindWord->setObjectName(QStringLiteral("kindWord"));
    kindRow->addWidget(kindWord);
    kindRow->addStretch(1);
    headBox->addLayout(kindRow);
    cardBox->addWidget(head);

    for (const TaleChoice &button : untakenButtons(page, visit)) {
      // Labelled as the page labels it, so the reader finds the same button there.
      const QString label = choiceLabels({button}).constFirst();
      // A push button would read "&" as a shortcut mark and hide it.
      QString shown = label;
      QPushButton *take =
          NorvaneStyle::outlinedButton(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), card);
      take->setObjectName(QStringLiteral("takeButton"));
      take->setAccessibleName(label);
      // The page and choice are captured by value, so a click still has them even though _rebuild
      // will replace this card.
      connect(take, &QPushButton::clicked, this, [this, page, button] { _take(page, button); });
      auto *row = new QHBoxLayout;
      row->setContentsMargins(8, 0, 8, 0);
      row->addWidget(take);
      cardBox->addLayout(row);
    }
    _listLayout->addWidget(card);
  }
  // The stretch keeps the cards packed at the top when there are too few to fill the view.
  _listLayout->addStretch(1);
  _body->setCurrentWidget(_scroll);
}
