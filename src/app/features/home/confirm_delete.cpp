/*
 * Reads and stores the delete-confirmation preference through Preferences, asking by default when
 * nothing is stored.
 */
#include "features/home/confirm_delete.h"

#include "shared/platform/preferences.h"

namespace {
const QString kKey = QStringLiteral("confirm_before_delete");
}

QCoro::Task<bool> ConfirmDelete::load() { co_return Preferences::instance().getBool(kKey).value_or(true); }

QCoro::Task<> ConfirmDelete::save(bool confirm) {
  Preferences::instance().setBool(kKey, confirm);
  co_return;
}
