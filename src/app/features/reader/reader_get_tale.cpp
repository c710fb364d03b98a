#include "features/reader/reader_get_tale.h"

#include "features/tale/tale_errors.h"
#include "shared/errors/state_error.h"
#include "shared/platform/new_tale_id.h"

#include <QFile>

PastedRoad pastedRoad(const TaleLinkRoads &r, const QString &text) {
  // A Wi-Fi link is tried before a tale link.
  if (r.wifiFileUri && r.wifiFileUri(text))
    return PastedRoad::wifi;
  if (r.hasTaleLink && r.fetchTaleLink && r.hasTaleLink(text))
    return PastedRoad::taleLink;
  return PastedRoad::none;
}

QCoro::Task<SavedTale> importChosenTale(ChosenImport chosen, TaleFileImport import) {
  std::exception_ptr failure;
  std::optional<SavedTale> saved;
  try {
    auto importing = import(chosen.file, newTaleId());
    saved = co_await std::move(importing);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed import leaves nothing behind either: the chosen file itself is untouched, so
  // the user can pick it again.
  if (QFile::exists(chosen.file))
    QFile::remove(chosen.file);
  if (failure)
    throw TaleFileException(failureMessage<TaleFileException>(failure, QString::fromUtf8(kCouldNotOpenTale)));
  co_return std::move(*saved);
}
