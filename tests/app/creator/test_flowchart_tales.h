#pragma once
// Small and generated tales for the flowchart's tests and benchmark.

#include "features/tale/tale.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace flowtales {

// Pages p1..pN; each entry of `links` describes one page:
//   ""                plain page (continues to the page after it)
//   "c:2,3"           choices to p2 and p3, without words
//   "c:2=Left,3=Up"   choices with words
//   "b:1=Back"        back-to button to p1 with its words
inline TaleScene page(int number, const QString &link, const QString &words = {}) {
  TaleScene s;
  s.id = QStringLiteral("p%1").arg(number);
  s.kind = QStringLiteral("text");
  s.text = words.isNull() ? QStringLiteral("words %1").arg(number) : words;
  const auto split = [](const QString &item) {
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    return TaleChoice{eq < 0 ? QString() : item.mid(eq + 1), QStringLiteral("p") + item.left(eq)};
  };
  if (link.startsWith(QLatin1String("c:"))) {
    for (const QString &item : link.mid(2).split(QLatin1Char(',')))
      s.choices.append(split(item));
  } else if (link.startsWith(QLatin1String("b:"))) {
    const TaleChoice c = split(link.mid(2));
    s.backToNext = c.next;
    s.backToText = c.text;
  }
  return s;
}

inline Tale taleOf(const QStringList &links) {
  Tale t;
  t.id = QStringLiteral("t");
  t.title = QStringLiteral("T");
  for (int i = 0; i < links.size(); ++i)
    t.scenes.append(page(i + 1, links[i]));
  t.start = t.scenes.isEmpty() ? QString() : t.scenes.first().id;
  return t;
}

inline QString choiceTo(int target, const QString &words) {
  return QStringLiteral("%1=%2").arg(target).arg(words);
}

// Every page offers up to `branching` choices to the next unused pages: a tree whose last
// pages end.
inline Tale treeTale(int pages, int branching = 3) {
  QStringList links;
  int nextFree = 2;
  for (int i = 1; i <= pages; ++i) {
    QStringList items;
    for (int b = 0; b < branching && nextFree <= pages; ++b)
      items << choiceTo(nextFree++, QStringLiteral("Way %1").arg(b + 1));
    // One child alone is no choice: such a page just goes on to the page after it.
    links << (items.size() >= 2 ? QStringLiteral("c:") + items.join(QLatin1Char(',')) : QString());
  }
  return taleOf(links);
}

// Layers of two pages; every page leads to both pages of the next layer.
inline Tale ladderTale(int pages) {
  QStringList links;
  for (int i = 1; i <= pages; ++i) {
    const int a = i == 1 ? 2 : 2 * (i / 2) + 2, b = a + 1;
    if (b <= pages)
      links << QStringLiteral("c:%1,%2").arg(choiceTo(a, QStringLiteral("Left")),
                                             choiceTo(b, QStringLiteral("Right")));
    else
      links << QString();
  }
  return taleOf(links);
}

// A tale full of loops, as authors write them: chapters of pages that go on, branch, loop
// back a few pages, return to the chapter's hub with a back-to button, or loop on
// themselves. Deterministic for a seed. A back-to button is the page's only way on, so
// past the first chapter most pages cannot be reached and stand in one long last rank;
// with `reachable` such a page offers the way back beside a way on instead, and the tale
// keeps its ranks with ways back to earlier ones.
inline Tale loopTale(int pages, quint32 seed = 7, bool reachable = false) {
  QRandomGenerator rng(seed);
  QStringList links;
  int hub = 1;
  for (int i = 1; i <= pages; ++i) {
    if (i % 12 == 1)
      hub = i;
    const int roll = int(rng.bounded(10));
    const auto ahead = [&](int most) { return std::min(pages, i + 1 + int(rng.bounded(most))); };
    if (i == pages) {
      links << QString();
    } else if (roll < 3) {
      links << QString();
    } else if (roll < 5) {
      links << QStringLiteral("c:%1,%2").arg(choiceTo(i + 1, QStringLiteral("Onward")),
                                             choiceTo(ahead(6), QStringLiteral("Take the long road")));
    } else if (roll < 7) {
      const int back = std::max(1, i - 1 - int(rng.bounded(5)));
      links << QStringLiteral("c:%1,%2").arg(choiceTo(i + 1, QStringLiteral("Go on")),
                                             choiceTo(back, QStringLiteral("Try again")));
    } else if (roll < 8 && hub < i && reachable) {
      links << QStringLiteral("c:%1,%2").arg(choiceTo(hub, QStringLiteral("Back to the square")),
                                             choiceTo(i + 1, QStringLiteral("Go on")));
    } else if (roll < 8 && hub < i) {
      links << QStringLiteral("b:%1").arg(choiceTo(hub, QStringLiteral("Back to the square")));
    } else if (roll < 9) {
      links << QStringLiteral("c:%1,%2").arg(choiceTo(i, QStringLiteral("Wait")),
                                             choiceTo(i + 1, QStringLiteral("Leave")));
    } else {
      links << QStringLiteral("c:%1,%2,%3")
                   .arg(choiceTo(i + 1, QStringLiteral("North")), choiceTo(ahead(4), QStringLiteral("East")),
                        choiceTo(ahead(8), QStringLiteral("South")));
    }
  }
  return taleOf(links);
}

} // namespace flowtales
