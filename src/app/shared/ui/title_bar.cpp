#include "shared/ui/title_bar.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/elided_label.h"
#include "shared/ui/icon_button.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>

namespace {
constexpr int barHeight = 64;
constexpr int edge = 4;        // from the bar's ends to the first and last button
constexpr int titleGap = 16;   // between the title and the buttons beside it
constexpr int buttonSlot = 48; // the width of a full icon button
} // namespace

TitleBar::TitleBar(const QString &title, Leading leading, QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(barHeight);
  _titleLabel = new ElidedLabel(this);
  _titleLabel->setObjectName(QStringLiteral("titleBarTitle"));
  AccessibleRoles::markHeading(_titleLabel);
  setLeading(leading);
  setTitle(title);
  _restyle();
}

void TitleBar::setTitle(const QString &title) {
  _titleLabel->setText(title);
  _place();
}

QString TitleBar::title() const {
  return _titleLabel->text();
}

QWidget *TitleBar::titleWidget() const {
  return _customTitle ? _customTitle.data() : static_cast<QWidget *>(_titleLabel);
}

void TitleBar::setTitleWidget(QWidget *widget) {
  if (_customTitle && _customTitle != widget)
    _customTitle->deleteLater();
  _customTitle = widget;
  if (widget) {
    widget->setParent(this);
    widget->show();
  }
  _titleLabel->setVisible(!widget);
  _place();
}

void TitleBar::setLeading(Leading leading) {
  if (leading == _leading && (_leadingButton || leading == Leading::none))
    return;
  _leading = leading;
  delete _leadingButton;
  _leadingButton = nullptr;
  if (leading != Leading::none) {
    const bool back = leading == Leading::back;
    _leadingButton = new IconButton(back ? NorvaneIcon::back : NorvaneIcon::close,
                                    back ? QStringLiteral("Back") : QStringLiteral("Close"), this);
    _leadingButton->setObjectName(back ? QStringLiteral("titleBarBack") : QStringLiteral("titleBarClose"));
    connect(_leadingButton, &IconButton::clicked, this, [this] {
      if (_leading == Leading::back)
        Q_EMIT backClicked();
      else
        Q_EMIT closeClicked();
    });
    _leadingButton->show();
  }
  _restyle();
  _place();
}

IconButton *TitleBar::addIconAction(NorvaneIcon icon, const QString &tooltip) {
  auto *button = new IconButton(icon, tooltip);
  addActionWidget(button);
  return button;
}

void TitleBar::addActionWidget(QWidget *widget) {
  widget->setParent(this);
  _actions.append(widget);
  // F1 presses the screen's help button; only a shown, enabled one answers (not one behind
  // a dialog or on a screen further down the stack).
  if (auto *button = qobject_cast<QAbstractButton *>(widget); button && widget->inherits("HelpInfoButton")) {
    auto *key = new QShortcut(QKeySequence(Qt::Key_F1), button);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, button, [button] {
      if (button->isVisible() && button->isEnabled())
        button->click();
    });
  }
  widget->show();
  _restyle();
  _place();
}

QList<QWidget *> TitleBar::actionWidgets() const {
  QList<QWidget *> widgets;
  for (const QPointer<QWidget> &w : _actions)
    if (w)
      widgets.append(w);
  return widgets;
}

QSize TitleBar::sizeHint() const {
  return {360, barHeight};
}

QSize TitleBar::minimumSizeHint() const {
  return {0, barHeight};
}

void TitleBar::_restyle() {
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  _background = theme.titleBar.background;
  _centerTitle = theme.titleBar.centerTitle;
  _titleLabel->setFont(NorvaneStyle::font(theme.textTheme.titleLarge));
  _titleLabel->setColor(theme.titleBar.foreground);
  if (_leadingButton)
    _leadingButton->setIconColor(theme.titleBar.foreground);
  update();
}

void TitleBar::_place() {
  const int h = height();
  int left = edge;
  if (_leadingButton) {
    const QSize s = _leadingButton->sizeHint();
    _leadingButton->setGeometry(left, (h - s.height()) / 2, s.width(), s.height());
    left += s.width();
  } else {
    left = titleGap;
  }
  int right = width() - edge;
  const QList<QWidget *> actions = actionWidgets();
  bool anyAction = false;
  for (qsizetype i = actions.size() - 1; i >= 0; --i) {
    QWidget *w = actions[i];
    if (w->isHidden())
      continue;
    // A widget never gets less than its minimum size: centring on a smaller hint would
    // push it down when the geometry is raised to that minimum.
    const QSize s = w->sizeHint()
                        .expandedTo(w->minimumSizeHint())
                        .expandedTo(w->minimumSize())
                        .boundedTo(w->maximumSize());
    // A compact button (the help button) stands in a slot as wide as a full one: the
    // bar's buttons keep one spacing and its focus ring stays inside the window.
    const int slot = qMax(s.width(), buttonSlot);
    right -= slot;
    w->setGeometry(right + (slot - s.width()) / 2, (h - s.height()) / 2, s.width(), s.height());
    anyAction = true;
  }
  if (!anyAction)
    right = width() - titleGap;

  // The title keeps clear of the buttons; centred in the bar when it fits there, else
  // moved as little as needed.
  QWidget *title = titleWidget();
  const int areaLeft = left + (_leadingButton ? titleGap - edge : 0);
  const int areaRight = right - (anyAction ? titleGap - edge : 0);
  const int area = qMax(0, areaRight - areaLeft);
  const int natural = _customTitle ? _customTitle->sizeHint().width() : _titleLabel->naturalWidth();
  const int w = qMin(natural, area);
  int x = areaLeft;
  if (_centerTitle)
    x = qBound(areaLeft, (width() - w) / 2, areaRight - w);
  const int th = _customTitle ? qMin(h, qMax(_customTitle->sizeHint().height(), 40)) : h;
  title->setGeometry(x, (h - th) / 2, w, th);
}

void TitleBar::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _place();
}

void TitleBar::showEvent(QShowEvent *event) {
  _restyle();
  _place();
  QWidget::showEvent(event);
}

void TitleBar::changeEvent(QEvent *event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)
    _restyle();
  QWidget::changeEvent(event);
}

bool TitleBar::event(QEvent *event) {
  // An action that shows, hides or changes its size moves the others.
  if (event->type() == QEvent::LayoutRequest)
    _place();
  return QWidget::event(event);
}

void TitleBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), _background);
}
