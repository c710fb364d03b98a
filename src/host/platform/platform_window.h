#pragma once
// A small top-level window base: creates a hidden window, keeps one content widget
// filling it, routes the window's events to handleMessage and ends the program when it
// is closed, if asked to.

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

class QEvent;

class PlatformWindow {
public:
  PlatformWindow();
  virtual ~PlatformWindow();
  PlatformWindow(const PlatformWindow &) = delete;
  PlatformWindow &operator=(const PlatformWindow &) = delete;

  // The smallest client area the app's screens lay out without cutting anything.
  static constexpr QSize kMinimumSize{360, 480};

  // Creates the window, hidden, at origin with a client area of size (logical pixels;
  // the platform scales them for the screen), both fitted into the screen's available
  // area. An earlier window is closed first. True when the window exists and
  // onWindowCreated succeeded.
  bool open(const QString &title, QPoint origin, QSize size);
  // Where a window asked for at origin with a client area of size goes inside area, its
  // frame (the window manager's title bar and borders) included: the answer's corner is
  // the frame's outer corner and its size the client area's, no larger than the area less
  // the frame, no smaller than kMinimumSize (unless that room is), wholly inside it.
  static QRect fitToArea(QPoint origin, QSize size, const QRect &area, const QMargins &frame = {});
  // Destroys the window.
  void close();
  void setQuitWhenClosed(bool quitWhenClosed) { _quitWhenClosed = quitWhenClosed; }
  QRect clientRect() const;
  // Makes content a child covering the whole client area and gives it the focus.
  void attachContent(QWidget *content);
  void reveal();

  QWidget *window() const { return _window.data(); }
  QWidget *content() const { return _content.data(); }

protected:
  // Sees every event of the window first; true when it was used up.
  virtual bool handleMessage(QEvent *event);
  virtual bool onWindowCreated() { return true; }
  virtual void onWindowDestroyed() {}

private:
  class Router;
  void destroyed();

  void _fitWithFrame();

  QPointer<QWidget> _window;
  // Until the window manager has framed the first window: where it was asked to go.
  bool _fitPending = false;
  QPoint _askedOrigin;
  QSize _askedSize;
  QPointer<QWidget> _content;
  std::unique_ptr<Router> _router;
  bool _quitWhenClosed = false;
};
