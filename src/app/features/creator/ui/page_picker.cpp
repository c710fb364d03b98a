/*
 * Lets the creator pick a page of the tale as a target, and shows the current target on a button.
 * PagePicker keeps the note, tale and pages from setPages and shows the chosen page's name and
 * thumbnail. A click calls pickPage, which pushes a PagePickList on the page stack and waits; a
 * picked id goes to onChanged. PagePickList fills a QListWidget with the page names, selects the
 * current one and loads thumbnails in the background, and its first pick emits pickedPage and
 * answers the stack. Thumbnails come from a PageThumbLoader and are cut to a 64 square; a failed
 * load leaves a page without one.
 */
#include "features/creator/ui/page_picker.h"

#include "features/creator/page_form.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/title_bar.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The picture covering a 64 square; null when the bytes are no picture.
QPixmap thumbPixmap(const QByteArray &bytes) {
  QPixmap picture;
  if (!picture.loadFromData(bytes))
    return {};
  // Scaled so the shorter side is 64 and the longer side overflows, then the middle 64 square is
  // cut out. For example, 200×100 scales to 128×64 and is copied from x 32.
  const QPixmap covered = picture.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return covered.copy((covered.width() - 64) / 2, (covered.height() - 64) / 2, 64, 64);
}

// A page without a picture still shows its square, in the surface colour.
QPixmap emptySquare(const QColor &surface) {
  QPixmap square(64, 64);
  square.fill(Qt::transparent);
  QPainter p(&square);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(surface);
  p.drawRoundedRect(QRectF(0, 0, 64, 64), 8, 8);
  return square;
}

// Draws the empty square in place of a picture the page does not have, so every row's
// name starts at the same place.
class PickRowDelegate : public QStyledItemDelegate {
public:
  PickRowDelegate(QPixmap empty, QObject *parent) : QStyledItemDelegate(parent), _empty(std::move(empty)) {}

protected:
  // Only a row whose item has no icon gets the empty square; a thumbnail that loadRowThumb sets
  // later takes its place at the next paint.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->icon.isNull()) {
      option->icon = QIcon(_empty);
      option->features |= QStyleOptionViewItem::HasDecoration;
    }
  }

private:
  QPixmap _empty;
};

// Rounded like the empty square.
QPixmap rounded(const QPixmap &picture) {
  QPixmap out(picture.size());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(out.rect()), 8, 8);
  // The clip gives the picture 8-pixel rounded corners like emptySquare; the list rows use this,
  // while PagePicker's own icon in _loadThumb is set unrounded.
  p.setClipPath(clip);
  p.drawPixmap(0, 0, picture);
  return out;
}

// The list in the tale's colours and the screen's body text; the picked row stands out in
// the tonal colour with a bar in the primary colour. The keyboard focus is the app's ring
// round the list: a rule of the list's own for it would frame the whole list at all times
// (a pseudo-state written before "::item" makes the rule the list's, not its rows').
QString listSheet(const NorvaneTheme &theme) {
  const NorvaneColorScheme &c = theme.colorScheme;
  return QStringLiteral(
             "QListWidget { background: %1; color: %2; border: none; outline: none;"
             " font-size: %3px; padding: 8px 0; }"
             "QListWidget::item { padding: 6px 16px; border-left: 4px solid transparent; }"
             "QListWidget::item:hover { background: %4; }"
             "QListWidget::item:selected { background: %4; color: %2; border-left: 4px solid %5; }")
      .arg(NorvaneStyle::css(c.surface), NorvaneStyle::css(c.onSurface),
           QString::number(qRound(theme.textTheme.bodyLarge.size)),
           NorvaneStyle::css(NorvaneStyle::tonalColor(theme)), NorvaneStyle::css(c.primary));
}

// Takes the list as a QPointer and the row and page by value, since it resumes after the loader
// answers, by which time the constructor has returned and the list may be closed.
QCoro::Task<> loadRowThumb(QPointer<QListWidget> list, int row, PageThumbLoader thumbFor, TaleScene page) {
  auto loading = thumbFor(std::move(page));
  const std::optional<QByteArray> bytes = co_await std::move(loading);
  // Applied only while the list is still shown.
  if (!list || !bytes || row >= list->count())
    co_return;
  const QPixmap thumb = thumbPixmap(*bytes);
  if (!thumb.isNull())
    list->item(row)->setIcon(QIcon(rounded(thumb)));
}

// Runs the task inside a wrapper coroutine whose task is not kept; a std::exception from the
// loader is caught here, so one failed thumbnail does not end anything else.
void startQuietly(QCoro::Task<> task) {
  [](QCoro::Task<> running) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (const std::exception &) {
      // A page without its picture is still listed and picked.
    }
  }(std::move(task));
}

} // namespace

PagePickList::PagePickList(QString note, Tale tale, QList<TaleScene> pages, QString selectedId,
                           PageThumbLoader thumbFor, QWidget *parent)
    : QWidget(parent), _pages(std::move(pages)) {
  // An empty themeId applies the default theme (nullopt); otherwise the tale's own theme is
  // applied.
  NorvaneStyle::apply(this, tale.themeId.isEmpty() ? std::nullopt : std::optional<QString>(tale.themeId));
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new TitleBar(note, TitleBar::Leading::back, this);
  connect(bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  layout->addWidget(bar);
  _list = new QListWidget(this);
  _list->setAccessibleName(note);
  _list->setIconSize(QSize(64, 64));
  _list->setSpacing(2);
  _list->setStyleSheet(listSheet(theme));
  _list->setItemDelegate(new PickRowDelegate(emptySquare(theme.colorScheme.surfaceVariant), _list));
  // Row 0 stays selected when no page has selectedId.
  int selectedRow = 0;
  for (int row = 0; row < _pages.size(); ++row) {
    const TaleScene &page = _pages[row];
    auto *item = new QListWidgetItem(pickerPageName(tale, page), _list);
    // 76 high: the 64 thumbnail plus the item's 6 of padding above and below.
    item->setSizeHint(QSize(0, 76));
    if (page.id == selectedId)
      selectedRow = row;
    // A thumbnail is asked for only when a loader was given and the page has an image or video;
    // each load runs on its own and fills its row when it answers.
    if (thumbFor && (page.image || page.video))
      startQuietly(loadRowThumb(_list, row, thumbFor, page));
  }
  if (!_pages.isEmpty())
    _list->setCurrentRow(selectedRow);
  layout->addWidget(_list, 1);
  // Both activation and a single click pick; _pick lets only the first one through.
  connect(_list, &QListWidget::itemActivated, this,
          [this](QListWidgetItem *item) { _pick(_list->row(item)); });
  connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { _pick(_list->row(item)); });
  setFocusProxy(_list);
}

void PagePickList::_pick(int row) {
  // _picked guards against one press both clicking and activating a row, which would otherwise
  // answer twice.
  if (row < 0 || row >= _pages.size() || _picked)
    return;
  _picked = _pages[row].id;
  Q_EMIT pickedPage(*_picked);
  // Outside a page stack, the pickedPage signal is the only answer.
  if (PageStack *stack = PageStack::of(this))
    stack->answer(this, QVariant(*_picked));
}

QCoro::Task<std::optional<QString>> pickPage(QWidget *from, QString note, Tale tale, QList<TaleScene> pages,
                                             QString selectedId, PageThumbLoader thumbFor) {
  // Without a page stack above from, there is nowhere to push the list, so the answer is none.
  PageStack *stack = PageStack::of(from);
  if (!stack)
    co_return std::nullopt;
  auto *list = new PagePickList(std::move(note), std::move(tale), std::move(pages), std::move(selectedId),
                                std::move(thumbFor));
  auto pushed = stack->pushForResult(list);
  const std::optional<QVariant> answer = co_await std::move(pushed);
  // None when the list went away without a pick, or when the answer cannot be read as a string.
  if (!answer || !answer->canConvert<QString>())
    co_return std::nullopt;
  co_return answer->toString();
}

PagePicker::PagePicker(QWidget *parent) : QPushButton(parent) {
  setProperty("norvaneButton", QStringLiteral("outlined"));
  setMinimumHeight(56);
  setIconSize(QSize(64, 64));
  connect(this, &QPushButton::clicked, this, [this] { _open(); });
}

void PagePicker::setPages(const QString &note, const Tale &tale, const QList<TaleScene> &pages,
                          const QString &selectedId) {
  _note = note;
  _tale = tale;
  _pages = pages;
  // When several pages have selectedId, the last one wins; when none match, the first page is
  // shown.
  const TaleScene *shown = nullptr;
  for (const TaleScene &page : _pages)
    if (page.id == selectedId)
      shown = &page;
  if (!shown && !_pages.isEmpty())
    shown = &_pages.first();
  const QString before = _shownId;
  _shownId = shown ? shown->id : QString();
  // The icon is cleared and reloaded only when the shown page changes, so a setPages call with the
  // same target keeps its thumbnail without a new load.
  if (_shownId != before) {
    setIcon(QIcon());
    if (shown && thumbFor && (shown->image || shown->video))
      startQuietly(_loadThumb(*shown));
  }
  const QString name = shown ? pickerPageName(_tale, *shown) : QString();
  // The name is elided to 480 pixels in the button's font; the accessible name keeps it whole.
  setText(QStringLiteral("Goes to: ") + fontMetrics().elidedText(name, Qt::ElideRight, 480));
  setAccessibleName(QStringLiteral("Goes to ") + name);
  setToolTip(_note);
  // With no pages there is nothing to pick, so the button is disabled.
  setEnabled(!_pages.isEmpty());
}

QCoro::Task<> PagePicker::_open() {
  // The button may be deleted while the list is open; self then turns null, and the answer is
  // dropped.
  QPointer<PagePicker> self(this);
  auto picking = pickPage(this, _note, _tale, _pages, _shownId, thumbFor);
  const std::optional<QString> picked = co_await std::move(picking);
  if (!self || !picked)
    co_return;
  if (onChanged)
    onChanged(*picked);
}

QCoro::Task<> PagePicker::_loadThumb(TaleScene page) {
  QPointer<PagePicker> self(this);
  // The loader is copied before the await, so a later change to thumbFor does not affect this
  // load.
  const PageThumbLoader load = thumbFor;
  auto loading = load(page);
  const std::optional<QByteArray> bytes = co_await std::move(loading);
  // Applied only while the same page is still shown.
  if (!self || !bytes || _shownId != page.id)
    co_return;
  // The _shownId check above drops an answer that arrives after setPages has moved on to another
  // page.
  const QPixmap thumb = thumbPixmap(*bytes);
  if (!thumb.isNull())
    setIcon(QIcon(thumb));
}
