#pragma once
// The maker's web host: one https origin chosen when the app is built
// (-DNORVANE_MAKER_WEB_HOST=https://...). The other-apps listing is fetched from it and
// web tale links point at it.

#include <QString>
#include <QUrl>

namespace MakerWebHost {
// The origin, or the test override when one is set.
QUrl origin();
// The origin built into the app, whatever the override.
QUrl builtIn();
// True while a test override is set.
bool isOverridden();
// The host part of web tale links: the origin's host, with its port when one is given.
QString linkHost();
// Tests point the app at a loopback server; an empty URL restores the built-in host.
void overrideForTests(const QUrl &origin);
} // namespace MakerWebHost
