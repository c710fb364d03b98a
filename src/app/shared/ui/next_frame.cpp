#include "shared/ui/next_frame.h"

#include <QCoroSignal>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

// Reports the first paint of a widget, its end, or the bound; whichever comes first.
class FrameWatch : public QObject {
  Q_OBJECT
public:
  FrameWatch(QWidget *widget, std::chrono::milliseconds bound) : _widget(widget) {
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this] { _report(false); });
    _bound.setSingleShot(true);
    connect(&_bound, &QTimer::timeout, this, [this] { _report(false); });
    _bound.start(bound);
  }
  ~FrameWatch() override {
    if (_widget)
      _widget->removeEventFilter(this);
  }

Q_SIGNALS:
  void done(bool drawn);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The paint runs after this filter: report once it has finished.
    if (watched == _widget && event->type() == QEvent::Paint && !_reported)
      QMetaObject::invokeMethod(
          this, [this] { _report(true); }, Qt::QueuedConnection);
    return false;
  }

private:
  void _report(bool drawn) {
    if (_reported)
      return;
    _reported = true;
    _bound.stop();
    // From the event loop, so the waiter never resumes inside a paint or a destructor.
    QMetaObject::invokeMethod(
        this, [this, drawn] { Q_EMIT done(drawn); }, Qt::QueuedConnection);
  }

  QPointer<QWidget> _widget;
  QTimer _bound;
  bool _reported = false;
};

} // namespace

QCoro::Task<bool> nextFrameDrawn(QWidget *widget, std::chrono::milliseconds bound) {
  if (!widget)
    co_return false;
  auto watch = std::make_unique<FrameWatch>(widget, bound);
  widget->update();
  const bool drawn = co_await qCoro(watch.get(), &FrameWatch::done);
  co_return drawn;
}

#include "next_frame.moc"
