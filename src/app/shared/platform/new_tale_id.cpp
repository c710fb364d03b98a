/*
 * Makes each new tale id from a random UUID, written without braces.
 */
#include "shared/platform/new_tale_id.h"

#include <QUuid>

QString newTaleId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
