#include "host/platform/platform_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

QRect PlatformWindow::fitToArea(QPoint origin, QSize size, const QRect &area, const QMargins &frame) {
  if (!area.isValid())
    return QRect(origin, size);
  const QSize edges(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize room = (area.size() - edges).expandedTo(QSize(0, 0));
  const QSize fitted = size.boundedTo(room).expandedTo(kMinimumSize.boundedTo(room));
  // The whole window, frame and all, stays on the screen: moved in from the far edges,
  // never above or left of the area's corner.
  const QSize outer = fitted + edges;
  const int x = qBound(area.left(), origin.x(), qMax(area.left(), area.right() + 1 - outer.width()));
  const int y = qBound(area.top(), origin.y(), qMax(area.top(), area.bottom() + 1 - outer.height()));
  return QRect(QPoint(x, y), fitted);
}

namespace {
const char *kMainWindowProperty = "norvaneMainWindow";

// Assistive technology finds the program by its main window: the window role, named by
// its title (a plain widget would be an unnamed client area).
QAccessibleInterface *mainWindowAccessible(const QString &, QObject *object) {
  if (!object || !object->isWidgetType() || !object->property(kMainWindowProperty).toBool())
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}
} // namespace

// The window's frame follows the desktop's light or dark setting on its own: the window
// manager draws it from the desktop theme, and Qt 6.4 offers no colour-scheme setting
// for it, so there is nothing to apply here.

class PlatformWindow::Router : public QObject {
public:
  explicit Router(PlatformWindow &owner) : _owner(owner) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != _owner._window)
      return false;
    if (_owner._fitPending &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
      _owner._fitWithFrame();
    return _owner.handleMessage(event);
  }

private:
  PlatformWindow &_owner;
};

PlatformWindow::PlatformWindow() : _router(std::make_unique<Router>(*this)) {}

PlatformWindow::~PlatformWindow() {
  // Derived parts are gone by now; only the window itself is left to remove.
  delete _window.data();
}

bool PlatformWindow::open(const QString &title, QPoint origin, QSize size) {
  close();
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&mainWindowAccessible);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  auto *window = new QWidget(nullptr, Qt::Window);
  window->setProperty(kMainWindowProperty, true);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setWindowTitle(title);
  auto *layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The first window fits the screen's free area (an 800 by 600 screen cannot hold the
  // default size), and it cannot be made smaller than the screens can lay out. The
  // window manager's frame is known only once the window shows: then it is fitted again
  // with its frame, so no title bar pushes the bottom of the window off the screen.
  QScreen *screen = QGuiApplication::screenAt(origin);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const QRect placed = fitToArea(origin, size, area);
  window->setMinimumSize(area.isValid() ? kMinimumSize.boundedTo(area.size()) : kMinimumSize);
  window->move(placed.topLeft());
  window->resize(placed.size());
  _fitPending = true;
  _askedOrigin = origin;
  _askedSize = size;
  // Ctrl+Q closes the window as its close button does.
  auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
  quit->setContext(Qt::WindowShortcut);
  QObject::connect(quit, &QShortcut::activated, window, [window] { window->close(); });
  window->installEventFilter(_router.get());
  _window = window;
  return onWindowCreated();
}

void PlatformWindow::close() {
  onWindowDestroyed();
  if (QWidget *window = _window.data()) {
    _window = nullptr;
    window->removeEventFilter(_router.get());
    window->hide();
    window->deleteLater();
  }
}

QRect PlatformWindow::clientRect() const {
  return _window ? _window->rect() : QRect();
}

void PlatformWindow::attachContent(QWidget *content) {
  if (!_window || !content)
    return;
  _content = content;
  content->setParent(_window);
  _window->layout()->addWidget(content);
  content->setGeometry(_window->rect());
  content->setFocus(Qt::OtherFocusReason);
}

void PlatformWindow::reveal() {
  if (_window)
    _window->showNormal();
}

bool PlatformWindow::handleMessage(QEvent *event) {
  switch (event->type()) {
  case QEvent::Close:
    // The window goes for good; the program ends with it when asked to.
    event->accept();
    destroyed();
    return true;
  case QEvent::WindowActivate:
    if (_content && !_window->focusWidget())
      _content->setFocus(Qt::ActiveWindowFocusReason);
    return false;
  default:
    return false;
  }
}

void PlatformWindow::_fitWithFrame() {
  QWindow *handle = _window ? _window->windowHandle() : nullptr;
  if (!handle || !_window->isVisible())
    return;
  const QMargins frame = handle->frameMargins();
  if (frame.isNull())
    return; // not framed (yet, or never: no window manager)
  _fitPending = false;
  QScreen *screen = handle->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const QRect placed = fitToArea(_askedOrigin, _askedSize, area, frame);
  if (!area.isValid() || (placed.topLeft() == _window->pos() && placed.size() == _window->size()))
    return;
  _window->setMinimumSize(_window->minimumSize().boundedTo(placed.size()));
  _window->resize(placed.size());
  _window->move(placed.topLeft());
}

void PlatformWindow::destroyed() {
  close();
  if (_quitWhenClosed)
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
