/*
 * Decides which web origin the app talks to. A test override, read and set under one mutex, wins
 * while it is non-empty; otherwise the build-time define or its fallback text is used.
 */
#include "shared/net/maker_web_host.h"

#include <mutex>

#ifndef NORVANE_MAKER_WEB_HOST
#define NORVANE_MAKER_WEB_HOST ""
#endif

namespace {
// sizeof counts the literal's closing NUL, so a define with at least one character is longer than
// 1 and wins.
constexpr const char *kBuiltIn =
    sizeof(NORVANE_MAKER_WEB_HOST) > 1 ? NORVANE_MAKER_WEB_HOST : "https://veltrane.example";

std::mutex overrideMutex;
QUrl overridden;
} // namespace

namespace MakerWebHost {

QUrl origin() {
  {
    std::lock_guard lock(overrideMutex);
    if (!overridden.isEmpty())
      return overridden;
  }
  return builtIn();
}

QUrl builtIn() {
  return QUrl(QString::fromUtf8(kBuiltIn));
}

bool isOverridden() {
  std::lock_guard lock(overrideMutex);
  return !overridden.isEmpty();
}

QString linkHost() {
  const QUrl url = origin();
  const int port = url.port();
  return port < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(port);
}

void overrideForTests(const QUrl &url) {
  std::lock_guard lock(overrideMutex);
  overridden = url;
}

} // namespace MakerWebHost
