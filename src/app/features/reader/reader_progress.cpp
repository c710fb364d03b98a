/*
 * Keeps each tale's reading progress in the preferences as a compact JSON object whose "pages"
 * array lists the visited pages, each with the keys of the buttons taken there. Every public call
 * runs its read and write as one job on a single shared serial queue, so a visit and a take for
 * the same tale never interleave and lose each other's change. Parsing skips malformed entries and
 * merges duplicate pages, and visits keep the order in which they were first recorded.
 */
#include "features/reader/reader_progress.h"

#include "shared/platform/preferences.h"
#include "shared/platform/serial_queue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// One queue for every tale: the operations are short and the preferences store is shared.
SerialQueue &progressQueue() {
  static SerialQueue queue;
  return queue;
}

QList<ReaderVisit> loadNow(const QString &taleId) {
  return parseReaderProgress(
      Preferences::instance().getString(ReaderProgress::_key(taleId)).value_or(QString()));
}

void writeNow(const QString &taleId, const QList<ReaderVisit> &visits) {
  Preferences::instance().setString(ReaderProgress::_key(taleId), readerProgressJson(visits));
}

bool hasVisit(const QList<ReaderVisit> &visits, const QString &pageId) {
  return std::any_of(visits.begin(), visits.end(), [&](const ReaderVisit &v) { return v.id == pageId; });
}

// Appends the page only when it is new, so the list keeps first-visit order; an empty id is
// ignored.
void visitNow(const QString &taleId, const QString &pageId) {
  if (pageId.isEmpty())
    return;
  QList<ReaderVisit> visits = loadNow(taleId);
  if (hasVisit(visits, pageId))
    return;
  visits.append(ReaderVisit{pageId, {}});
  writeNow(taleId, visits);
}

} // namespace

// Joins the button's words and target with a control character, so two buttons with the same words
// leading to different pages are kept apart.
QString readerButtonKey(const TaleChoice &button) {
  return button.text + QChar(0x0001) + button.next;
}

// Unreadable text, a non-object document or a missing "pages" array gives an empty list, not an
// error; entries without a non-empty string id are skipped, and taken keys lose duplicates and
// empty strings, keeping first order.
QList<ReaderVisit> parseReaderProgress(const QString &stored) {
  QList<ReaderVisit> visits;
  if (stored.isEmpty())
    return visits;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return visits;
  const QJsonValue pages = document.object().value(QStringLiteral("pages"));
  if (!pages.isArray())
    return visits;
  for (const QJsonValue &entry : pages.toArray()) {
    if (!entry.isObject())
      continue;
    const QJsonObject object = entry.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
      continue;
    QStringList taken;
    const QJsonValue takenValue = object.value(QStringLiteral("taken"));
    if (takenValue.isArray()) {
      for (const QJsonValue &key : takenValue.toArray()) {
        if (key.isString() && !key.toString().isEmpty() && !taken.contains(key.toString()))
          taken.append(key.toString());
      }
    }
    // A page listed twice would show twice in the overview; its buttons merge into the first.
    auto same = std::find_if(visits.begin(), visits.end(),
                             [&](const ReaderVisit &v) { return v.id == id.toString(); });
    // E.g. pages [{id a, taken [x]}, {id a, taken [x, y]}] parse to one visit a with taken [x, y].
    if (same == visits.end()) {
      visits.append(ReaderVisit{id.toString(), taken});
      continue;
    }
    for (const QString &key : taken) {
      if (!same->taken.contains(key))
        same->taken.append(key);
    }
  }
  return visits;
}

QString readerProgressJson(const QList<ReaderVisit> &visits) {
  QJsonArray pages;
  for (const ReaderVisit &visit : visits) {
    QJsonObject entry;
    entry.insert(QStringLiteral("id"), visit.id);
    entry.insert(QStringLiteral("taken"), QJsonArray::fromStringList(visit.taken));
    pages.append(entry);
  }
  QJsonObject root;
  root.insert(QStringLiteral("pages"), pages);
  return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QString ReaderProgress::_key(const QString &taleId) {
  return QStringLiteral("nvq_reader_progress_") + taleId;
}

QCoro::Task<QList<ReaderVisit>> ReaderProgress::load(QString taleId) {
  // Even reads go through the queue, so a load sees every write queued before it.
  auto job =
      progressQueue().run([taleId]() -> QCoro::Task<QList<ReaderVisit>> { co_return loadNow(taleId); });
  co_return co_await std::move(job);
}

QCoro::Task<> ReaderProgress::write(QString taleId, QList<ReaderVisit> visits) {
  auto job = progressQueue().run([taleId, visits]() -> QCoro::Task<> {
    writeNow(taleId, visits);
    co_return;
  });
  co_await std::move(job);
}

// Writes the start page only when the tale has no progress yet, so an existing record is never
// replaced.
QCoro::Task<> ReaderProgress::seed(QString taleId, QString startPageId) {
  auto job = progressQueue().run([taleId, startPageId]() -> QCoro::Task<> {
    if (!startPageId.isEmpty() && loadNow(taleId).isEmpty())
      writeNow(taleId, {ReaderVisit{startPageId, {}}});
    co_return;
  });
  co_await std::move(job);
}

QCoro::Task<> ReaderProgress::visit(QString taleId, QString pageId) {
  auto job = progressQueue().run([taleId, pageId]() -> QCoro::Task<> {
    visitNow(taleId, pageId);
    co_return;
  });
  co_await std::move(job);
}

QCoro::Task<> ReaderProgress::take(QString taleId, QString pageId, TaleChoice button) {
  // In one job the page is recorded as visited, the button key is added to it once, then the
  // target is recorded, so the target lands after the page it was reached from; visitNow writes
  // before the reload, which is why the list is loaded again.
  auto job = progressQueue().run([taleId, pageId, button]() -> QCoro::Task<> {
    visitNow(taleId, pageId);
    QList<ReaderVisit> visits = loadNow(taleId);
    const QString key = readerButtonKey(button);
    for (ReaderVisit &visit : visits) {
      if (visit.id == pageId && !visit.taken.contains(key))
        visit.taken.append(key);
    }
    writeNow(taleId, visits);
    if (!button.next.isEmpty())
      visitNow(taleId, button.next);
    co_return;
  });
  co_await std::move(job);
}
