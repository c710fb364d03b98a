#pragma once
// Small tales for the creator's tests: a page of a kind with its words, and a tale "t1"
// that starts at its first page.

#include "features/tale/tale.h"

#include <QStringList>

inline TaleScene creatorPage(const QString &id, const QString &kind, const QString &text) {
  TaleScene s;
  s.id = id;
  s.kind = kind;
  s.text = text;
  return s;
}

inline Tale creatorTale(QList<TaleScene> scenes, const QString &title = QStringLiteral("Tale"),
                        const QString &themeId = QStringLiteral("Norvane")) {
  Tale t;
  t.id = QStringLiteral("t1");
  t.title = title;
  t.themeId = themeId;
  t.scenes = std::move(scenes);
  t.start = t.scenes.isEmpty() ? QString() : t.scenes.first().id;
  return t;
}

inline QStringList idsOf(const Tale &tale) {
  QStringList ids;
  for (const TaleScene &s : tale.scenes)
    ids.append(s.id);
  return ids;
}
