/*
 * Installs a handler on the media channel that loads the media module on its first call. The
 * module's register function installs the module's own handler, and the first call is then
 * replayed through the messenger to reach it. A QPointer lets the handler notice that the
 * messenger is gone. If the register symbol cannot be resolved, the handler is replaced by an
 * empty one, a warning is logged and the call answers not implemented.
 */
#include "host/media_module.h"
#include "engine/channel_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QPointer>

namespace {
const QString kMediaChannel = engine::channels::windowsMedia;
using RegisterFn = void (*)(engine::Messenger *);
} // namespace

QString defaultMediaModulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libnorvane_media.so"));
}

void registerLazyMediaChannel(engine::Messenger &messenger, const QString &modulePath) {
  QPointer<engine::Messenger> owner(&messenger);
  messenger.setMethodHandler(
      kMediaChannel,
      [owner, modulePath](const QString &method, const QVariant &arguments, engine::Reply reply) {
        if (!owner) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        // The module stays loaded for the life of the program (its handler replaces this one).
        QLibrary module(modulePath);
        // This stops a later unload of the same library from removing the code that the installed
        // handler runs.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        // resolve loads the library as needed and returns null when either the file or the symbol
        // is missing; errorString tells which.
        const auto registerMedia = reinterpret_cast<RegisterFn>(module.resolve("norvane_media_register"));
        if (!registerMedia) {
          qWarning("media module not loaded: %s", qPrintable(module.errorString()));
          owner->setMethodHandler(kMediaChannel, {});
          reply(engine::MethodResult::notImplemented());
          return;
        }
        // From here on, this lambda is no longer the channel's handler.
        registerMedia(owner.data());
        // The module's own handler answers this first call too.
        owner->invokeMethod(kMediaChannel, method, arguments, reply);
      });
}
