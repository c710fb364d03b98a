/*
 * Wraps one child widget in a margin-free layout and turns unmodified Left and Right presses that
 * reach it into the page callbacks. Any other key, or an arrow whose callback is empty, goes on to
 * QWidget's handling and so up to the parent.
 */
#include "features/reader/ui/page_turn_keys.h"

#include <QKeyEvent>
#include <QVBoxLayout>

PageTurnKeys::PageTurnKeys(QWidget *child, std::function<void()> onLeft, std::function<void()> onRight,
                           bool autofocus, QWidget *parent)
    : QWidget(parent), _child(child), _onLeft(std::move(onLeft)), _onRight(std::move(onRight)),
      _autofocus(autofocus) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(_child);
}

void PageTurnKeys::setActions(std::function<void()> onLeft, std::function<void()> onRight) {
  _onLeft = std::move(onLeft);
  _onRight = std::move(onRight);
}

void PageTurnKeys::keyPressEvent(QKeyEvent *event) {
  // Keypad arrows carry the keypad flag only; every other modifier means another shortcut.
  const Qt::KeyboardModifiers held =
      event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  // An arrow held with Ctrl, Shift, Alt or Meta falls through to the default handling.
  if (held == Qt::NoModifier) {
    if (event->key() == Qt::Key_Left && _onLeft) {
      _onLeft();
      event->accept();
      return;
    }
    if (event->key() == Qt::Key_Right && _onRight) {
      _onRight();
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void PageTurnKeys::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Focus goes to the child, not the wrapper, so the child sees every key before the wrapper does.
  if (_autofocus && _child)
    _child->setFocus(Qt::OtherFocusReason);
}
