#pragma once
// Named method and event channels between the host program and the app module.
// Values travel as QVariant; a call ends in a result, an error (code and message)
// or "not implemented" when no handler knows the method.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#if defined(NORVANE_ENGINE_BUILD)
#define NORVANE_ENGINE_API Q_DECL_EXPORT
#else
#define NORVANE_ENGINE_API Q_DECL_IMPORT
#endif

namespace engine {

struct NORVANE_ENGINE_API MethodResult {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  QVariant value;
  QString code;
  QString message;

  static MethodResult success(QVariant value = {});
  static MethodResult error(QString code, QString message);
  static MethodResult notImplemented();
  bool isSuccess() const { return kind == Kind::Success; }
};

using Reply = std::function<void(const MethodResult &)>;
// A handler must call reply exactly once, from any thread; the messenger delivers
// the answer on its own thread.
using MethodHandler = std::function<void(const QString &method, const QVariant &arguments, Reply reply)>;
using EventListener = std::function<void(const QVariant &event)>;

class NORVANE_ENGINE_API Messenger : public QObject {
  Q_OBJECT
public:
  explicit Messenger(QObject *parent = nullptr);

  // One handler per channel; a null handler removes it.
  void setMethodHandler(const QString &channel, MethodHandler handler);
  bool hasMethodHandler(const QString &channel) const;

  // Calls the channel's handler. Without a handler the answer is "not implemented".
  // The reply always arrives later on this object's thread, never inside the call.
  void invokeMethod(const QString &channel, const QString &method, const QVariant &arguments = {},
                    Reply reply = {});

  // Event channels: any number of listeners; send delivers to each in order.
  int listen(const QString &channel, EventListener listener);
  void cancel(const QString &channel, int token);
  void sendEvent(const QString &channel, const QVariant &event);

private:
  QHash<QString, MethodHandler> _handlers;
  struct Listener {
    int token;
    EventListener fn;
  };
  QHash<QString, QList<Listener>> _listeners;
  int _nextToken = 1;
};

} // namespace engine
