#include "shared/ui/busy_cover.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/focus_hand.h"
#include "shared/ui/spinner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

BusyCover::BusyCover(QWidget *covered) : QWidget(covered) {
  setObjectName(QStringLiteral("busyCover"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoMousePropagation);
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(24, 24, 24, 24);
  box->setSpacing(0);
  box->addStretch(1);
  _spinner = new Spinner(this);
  box->addWidget(_spinner, 0, Qt::AlignHCenter);
  box->addSpacing(12);
  const NorvaneTheme theme = NorvaneStyle::themeOf(covered);
  _label =
      NorvaneStyle::label(QString(), theme.textTheme.bodyLarge.withColor(theme.colorScheme.onSurface), this);
  _label->setObjectName(QStringLiteral("busyText"));
  _label->setAlignment(Qt::AlignHCenter);
  box->addWidget(_label);
  box->addStretch(1);
  covered->installEventFilter(this);
  // Focus that Tab from outside (the title bar) would move into the covered body lands
  // on the cover instead.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    if (isVisible() && now && now != this && parentWidget()->isAncestorOf(now) && !isAncestorOf(now)) {
      if (!_previousFocus)
        _previousFocus = now;
      setFocus(Qt::OtherFocusReason);
    }
  });
  setAccessibleName(QStringLiteral("Busy"));
  hide();
}

void BusyCover::setText(const QString &text) {
  _label->setText(text);
  _label->setVisible(!text.isEmpty());
  setAccessibleName(text.isEmpty() ? QStringLiteral("Busy") : text);
}

QString BusyCover::text() const {
  return _label->text();
}

void BusyCover::setBusy(bool busy, const QString &text) {
  if (busy) {
    setText(text);
    show();
  } else {
    hide();
  }
}

bool BusyCover::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void BusyCover::showEvent(QShowEvent *event) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(parentWidget());
  _scrim = theme.colorScheme.scrim.isValid() ? theme.colorScheme.scrim : QColor(Qt::black);
  _scrim.setAlphaF(0.45f);
  QPalette p = _label->palette();
  p.setColor(QPalette::WindowText, theme.colorScheme.onSurface);
  _label->setPalette(p);
  setGeometry(parentWidget()->rect());
  raise();
  // Keys go nowhere behind the cover while it is up.
  QWidget *focus = QApplication::focusWidget();
  if (focus && focus != this && parentWidget()->isAncestorOf(focus)) {
    _previousFocus = focus;
    setFocus(Qt::OtherFocusReason);
  }
  QWidget::showEvent(event);
}

void BusyCover::hideEvent(QHideEvent *event) {
  // The keyboard goes back to what had it, or, when that went meanwhile (a list rebuilt
  // while the cover was up), to the covered screen's first control: never left on the
  // hidden cover, where Tab would do nothing.
  if (hasFocus()) {
    if (_previousFocus && _previousFocus->isVisible() && _previousFocus->isEnabled())
      _previousFocus->setFocus(Qt::OtherFocusReason);
    else
      focusFirstControl(parentWidget(), this);
  }
  _previousFocus.clear();
  QWidget::hideEvent(event);
}

void BusyCover::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), _scrim);
}

void BusyCover::mousePressEvent(QMouseEvent *event) {
  event->accept();
}
void BusyCover::mouseReleaseEvent(QMouseEvent *event) {
  event->accept();
}
void BusyCover::mouseDoubleClickEvent(QMouseEvent *event) {
  event->accept();
}
void BusyCover::wheelEvent(QWheelEvent *event) {
  event->accept();
}

void BusyCover::keyPressEvent(QKeyEvent *event) {
  // Escape is the back action: the screen holds it while it is busy.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  event->accept();
}

bool BusyCover::focusNextPrevChild(bool next) {
  // Tab stays on the cover while it is up; once hidden it moves on as anywhere else.
  if (!isVisible())
    return QWidget::focusNextPrevChild(next);
  return true;
}
