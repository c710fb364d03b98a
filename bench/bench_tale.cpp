// Tale reading/writing throughput against a bare JSON parse and dump of the same text,
// and path analysis time on a tree, a ladder and a tale full of loops.

#include "features/tale/tale.h"
#include "features/tale/tale_paths.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

using nlohmann::ordered_json;

namespace {

TaleScene pageOf(int i) {
  TaleScene s;
  s.id = QStringLiteral("s%1").arg(i + 1);
  s.kind = QStringLiteral("media");
  s.text =
      QStringLiteral("Page %1 says something about the owl and the long way through the wood.").arg(i + 1);
  s.image = QStringLiteral("assets/s%1.jpg").arg(i + 1);
  if (i % 3 == 0)
    s.audio = QStringLiteral("assets/s%1.m4a").arg(i + 1);
  if (i % 5 == 0)
    s.label = QStringLiteral("Label %1").arg(i + 1);
  return s;
}

// A tale whose page i offers choices to the given page indices (none: plain page).
Tale build(int pages, const std::function<QList<int>(int)> &targets) {
  Tale t;
  t.id = QStringLiteral("bench");
  t.title = QStringLiteral("Bench");
  t.themeId = QStringLiteral("Sunset");
  for (int i = 0; i < pages; ++i) {
    TaleScene s = pageOf(i);
    for (int target : targets(i))
      s.choices.append(
          TaleChoice{QStringLiteral("Go %1").arg(target + 1), QStringLiteral("s%1").arg(target + 1)});
    t.scenes.append(s);
  }
  t.start = QStringLiteral("s1");
  return normalizeTale(t);
}

Tale tree(int pages) {
  return build(pages, [pages](int i) {
    QList<int> out;
    if (2 * i + 2 < pages)
      out = {2 * i + 1, 2 * i + 2};
    return out;
  });
}

// Every page leads to both pages of the next layer; the last two loop.
Tale ladder(int pages) {
  return build(pages, [pages](int i) {
    const int layer = i / 2;
    if (2 * layer + 3 < pages)
      return QList<int>{2 * layer + 2, 2 * layer + 3};
    return QList<int>{pages - 2, pages - 1};
  });
}

// Choices back to random earlier pages and on to later ones.
Tale loops(int pages, bool endingReachable) {
  QRandomGenerator gen(7);
  return build(pages, [&gen, pages, endingReachable](int i) {
    QList<int> out;
    const int forward = std::min(pages - (endingReachable ? 1 : 2), i + 1 + int(gen.bounded(3)));
    out << forward << int(gen.bounded(i + 1)) << std::min(pages - 2, i + 1);
    if (i >= pages - 2)
      out = endingReachable ? QList<int>{} : QList<int>{pages - 2, pages - 1};
    return out;
  });
}

template <typename F> double millis(int repeat, F &&f) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < repeat; ++i)
    f();
  return double(timer.nsecsElapsed()) / 1e6 / repeat;
}

} // namespace

int main() {
  std::printf(
      "Tale JSON: read (parse + Tale::fromJson) + write (toJson + dump) vs bare nlohmann parse + dump\n"
      "(best of 7 interleaved rounds)\n");
  for (int pages : {100, 1000, 6000}) {
    const std::string text = tree(pages).toJson().dump();
    const double kib = double(text.size()) / 1024.0;
    const int repeat = pages >= 6000 ? 5 : pages >= 1000 ? 30 : 300;
    size_t sink = 0;
    double ours = 1e300, bare = 1e300, fromJson = 1e300, toJson = 1e300;
    const ordered_json parsed = ordered_json::parse(text);
    const Tale tale = Tale::fromJson(parsed);
    for (int round = 0; round < 7; ++round) {
      ours = std::min(ours, millis(repeat, [&] {
                        const Tale t = Tale::fromJson(ordered_json::parse(text));
                        sink += t.toJson().dump().size();
                      }));
      bare = std::min(bare, millis(repeat, [&] { sink += nlohmann::json::parse(text).dump().size(); }));
      fromJson =
          std::min(fromJson, millis(repeat, [&] { sink += size_t(Tale::fromJson(parsed).scenes.size()); }));
      toJson = std::min(toJson, millis(repeat, [&] { sink += tale.toJson().size(); }));
    }
    std::printf("  %5d pages, %7.1f KiB: tale %7.3f ms (%5.1f MiB/s) [fromJson %6.3f, toJson %6.3f], "
                "bare %7.3f ms (%5.1f MiB/s); tale/bare throughput %.2fx [%zu]\n",
                pages, kib, ours, kib / 1024 / ours * 1000, fromJson, toJson, bare, kib / 1024 / bare * 1000,
                bare / ours, sink % 10);
  }

  std::printf("readTalePaths (visit budget %lld)\n", static_cast<long long>(talePathVisitBudget));
  for (int pages : {100, 1000, 6000}) {
    struct Case {
      const char *name;
      Tale tale;
    };
    const Case cases[] = {{"tree", tree(pages)},
                          {"ladder", ladder(pages)},
                          {"loops to an ending", loops(pages, true)},
                          {"loops, no ending", loops(pages, false)}};
    for (const Case &c : cases) {
      TalePathReport report;
      const double ms = millis(3, [&] { report = readTalePaths(c.tale); });
      std::printf("  %5d pages %-20s %8.2f ms  %s, %lld notes\n", pages, c.name, ms,
                  qPrintable(report.summary()), static_cast<long long>(report.notes.size()));
    }
  }
  return 0;
}
