#include "shared/net/address_free_text.h"

#include <QStringList>

QString addressFreeText(QString text, const QUrl &address) {
  if (text.isEmpty() || address.isEmpty())
    return text;
  const QStringList whole = {address.toString(QUrl::FullyEncoded), address.toString(),
                             address.toString(QUrl::FullyDecoded), address.toDisplayString()};
  for (const QString &form : whole)
    if (!form.isEmpty())
      text.replace(form, QStringLiteral("the server"));
  // A text may quote only the request's path (or quote it in a form of its own): the secret
  // parts go even then. A bare "/" says nothing and is left alone.
  const QStringList secret = {address.path(QUrl::FullyEncoded),     address.path(QUrl::FullyDecoded),
                              address.query(QUrl::FullyEncoded),    address.query(QUrl::FullyDecoded),
                              address.fragment(QUrl::FullyEncoded), address.fragment(QUrl::FullyDecoded),
                              address.userInfo(QUrl::FullyEncoded), address.userInfo(QUrl::FullyDecoded)};
  for (const QString &part : secret)
    if (part.size() > 1)
      text.replace(part, QStringLiteral("..."));
  return text;
}
