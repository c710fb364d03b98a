/*
 * Helpers over a Tale and its stored visits. loadTaleVisits runs ReaderProgress seed, load and an
 * optional write in order, using reconcileVisits to filter the stored list against the tale's page
 * ids and to decide whether it needs replacing.
 */
#include "features/reader/reader_visits.h"

#include <QSet>

std::optional<TaleScene> readerScene(const Tale &tale, const QString &pageId) {
  for (const TaleScene &scene : tale.scenes) {
    // Linear search; with duplicate ids the first page wins.
    if (scene.id == pageId)
      return scene;
  }
  return std::nullopt;
}

std::optional<QString> readerStartPage(const Tale &tale) {
  if (tale.scenes.isEmpty())
    return std::nullopt;
  if (readerScene(tale, tale.start))
    return tale.start;
  return tale.scenes.first().id;
}

int readerPageNumber(const Tale &tale, const QString &pageId) {
  for (int i = 0; i < tale.scenes.size(); ++i) {
    if (tale.scenes[i].id == pageId)
      return i + 1;
  }
  return 0;
}

VisitReconcile reconcileVisits(const Tale &tale, const QList<ReaderVisit> &loaded) {
  QSet<QString> ids;
  for (const TaleScene &scene : tale.scenes)
    ids.insert(scene.id);
  VisitReconcile result;
  for (const ReaderVisit &visit : loaded) {
    if (ids.contains(visit.id))
      result.kept.append(visit);
  }
  const std::optional<QString> start = readerStartPage(tale);
  // When nothing survives, the start page stands alone and is written back. Example: a single
  // visit to a removed page becomes [start] with rewrite true. A tale without pages keeps an empty
  // list and rewrites only if something was loaded.
  if (result.kept.isEmpty() && start) {
    result.kept = {ReaderVisit{*start, {}}};
    result.rewrite = true;
  } else {
    // The loaded order is kept, and the list is rewritten only when some visit was dropped.
    result.rewrite = result.kept.size() != loaded.size();
  }
  return result;
}

QList<TaleChoice> untakenButtons(const TaleScene &scene, const ReaderVisit &visit) {
  QList<TaleChoice> buttons;
  for (const TaleChoice &button : scene.offeredChoices()) {
    // Buttons compare by their key, so a button whose words or target changed counts as not taken.
    if (!visit.taken.contains(readerButtonKey(button)))
      buttons.append(button);
  }
  return buttons;
}

QString visitKindWord(const TaleScene &scene) {
  if (scene.video)
    return QStringLiteral("Video");
  if (scene.image)
    return QStringLiteral("Image");
  return QStringLiteral("Words");
}

QCoro::Task<QList<ReaderVisit>> loadTaleVisits(Tale tale) {
  // Seeding uses tale.start even when it is not a page. reconcileVisits then drops it and keeps
  // readerStartPage instead.
  auto seeding = ReaderProgress::seed(tale.id, tale.start);
  co_await std::move(seeding);
  auto loading = ReaderProgress::load(tale.id);
  const QList<ReaderVisit> loaded = co_await std::move(loading);
  const VisitReconcile result = reconcileVisits(tale, loaded);
  if (result.rewrite) {
    auto writing = ReaderProgress::write(tale.id, result.kept);
    co_await std::move(writing);
  }
  co_return result.kept;
}
