/*
 * Builds the theme list page: one ThemePickerRow per theme from themesForPicker, stacked in a
 * scroll area under a title bar whose only way out is back. A click on a row goes through _pick,
 * which stores the id, redraws the whole page in that theme through _restyle and then reports the
 * id to the onPick callback. The rows hold only their own selected flag, which _restyle sets by
 * comparing each row's id with the resolved selected id. On the first show a zero-delay timer
 * scrolls to the selected row and focuses it.
 */
#include "features/home/ui/theme_picker_page.h"

#include "features/home/ui/settings_screen.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/norvane_themes.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/title_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 60;
constexpr int kSwatchSide = 28;
constexpr int kMarkSide = 24;

} // namespace

ThemePickerRow::ThemePickerRow(const TaleThemeDef &theme, QWidget *parent)
    : QAbstractButton(parent), _id(theme.id), _name(theme.name), _primary(QColor::fromRgba(theme.primary)) {
  setObjectName(QStringLiteral("themeRow_") + _id);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(_name);
  setText(_name);
  NorvaneStyle::setFocusRadius(this, 12);
}

QSize ThemePickerRow::sizeHint() const {
  return QSize(240, kRowHeight);
}

void ThemePickerRow::setSelected(bool selected) {
  _selected = selected;
  // The selection is also given as the accessible description, since the check mark is only
  // painted.
  setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
  update();
}

void ThemePickerRow::paintEvent(QPaintEvent *) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pressed row gets a stronger onSurface tint (alpha 0.12) than a hovered one (0.06).
  if (isDown() || underMouse()) {
    QColor hover = theme.colorScheme.onSurface;
    hover.setAlphaF(isDown() ? 0.12 : 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(hover);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  }
  // The same square as ThemeSwatch, with the border telling the selected row.
  const QRectF swatch(16.5, (height() - kSwatchSide) / 2.0 + 0.5, kSwatchSide - 1, kSwatchSide - 1);
  p.setPen(QPen(_selected ? theme.colorScheme.primary : theme.colorScheme.outline, _selected ? 2 : 1));
  p.setBrush(_primary);
  p.drawRoundedRect(swatch, 6, 6);

  // The text sits between swatch and mark: it starts at 60 (16 + 28 + 16) and ends 12 before the
  // mark, which is 16 from the right edge; at width 240 the mark starts at 200 and the text box is
  // 128 wide, and qMax keeps the width from going negative on narrow rows.
  const int markLeft = width() - 16 - kMarkSide;
  const int textLeft = 16 + kSwatchSide + 16;
  const QRect textBox(textLeft, 0, qMax(0, markLeft - 12 - textLeft), height());
  p.setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  p.setPen(theme.colorScheme.onSurface);
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(_name, Qt::ElideRight, textBox.width()));

  const QRectF mark(markLeft, (height() - kMarkSide) / 2.0, kMarkSide, kMarkSide);
  if (_selected) {
    NorvaneIcons::paint(p, NorvaneIcon::checkCircle, mark, theme.colorScheme.primary);
  } else {
    p.setPen(QPen(theme.colorScheme.outline, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark.adjusted(2, 2, -2, -2));
  }
}

void ThemePickerRow::keyPressEvent(QKeyEvent *event) {
  // Return and Enter click the row; every other key, Space included, goes to QAbstractButton.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

ThemePickerPage::ThemePickerPage(QString currentId, std::function<void(const QString &)> onPick,
                                 QWidget *parent)
    : QWidget(parent), _onPick(std::move(onPick)), _selected(resolveThemeId(currentId)) {
  setObjectName(QStringLiteral("ThemePickerPage"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto *bar = new TitleBar(QStringLiteral("Theme"), TitleBar::Leading::back, this);
  bar->leadingButton()->setObjectName(QStringLiteral("backButton"));
  connect(bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  outer->addWidget(bar);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("themeList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes no focus, so Tab moves straight between the rows.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto *content = new QWidget;
  auto *list = new QVBoxLayout(content);
  list->setContentsMargins(8, 8, 8, 16);
  list->setSpacing(0);
  // themesForPicker is given the selected id, and the rows keep the order it returns.
  for (const TaleThemeDef &theme : themesForPicker(_selected)) {
    auto *row = new ThemePickerRow(theme, content);
    // Each row's id is captured by value, so each click reports its own theme.
    connect(row, &QAbstractButton::clicked, this, [this, id = theme.id] { _pick(id); });
    list->addWidget(row);
    _rows.append(row);
  }
  list->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  _scroll = scroll;
  _restyle();
}

void ThemePickerPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The guard makes the scroll and focus happen only on the first show, not each time the page is
  // shown again.
  if (_shown)
    return;
  _shown = true;
  // Once the stack has placed the keyboard, it goes to the chosen theme, scrolled into view.
  QTimer::singleShot(0, this, [this] {
    // When no row is selected the loop does nothing and focus stays where the stack put it.
    for (ThemePickerRow *row : std::as_const(_rows))
      if (row->isSelected()) {
        _scroll->ensureWidgetVisible(row, 0, 8);
        row->setFocus(Qt::OtherFocusReason);
      }
  });
}

void ThemePickerPage::_pick(const QString &themeId) {
  _selected = themeId;
  _restyle();
  // The page is restyled even when no callback was given.
  if (_onPick)
    _onPick(themeId);
}

void ThemePickerPage::_restyle() {
  // The page style gets _selected as stored, while the rows are compared with its resolved form.
  NorvaneStyle::apply(this, _selected);
  const QString selected = resolveThemeId(_selected);
  for (ThemePickerRow *row : std::as_const(_rows)) {
    row->setSelected(row->themeId() == selected);
    row->update();
  }
}
