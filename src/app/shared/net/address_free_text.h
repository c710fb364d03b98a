#pragma once
// Qt's network error texts often quote the request's address. Wi-Fi, web tale and upload
// addresses carry a key or token in their path or query, and error texts reach the log and
// the screen, so every such text passes through here first.

#include <QString>
#include <QUrl>

// text with every spelling of address replaced by "the server", and any piece of its path,
// query, fragment or user part that still shows on its own removed.
QString addressFreeText(QString text, const QUrl &address);
