// Tale reading/writing throughput on the app's own path ("tale.json" bytes to a Tale and
// back, as the tale files read and write them) against a bare JSON parse and dump of the
// same text; the description read alone, for the app's own files and hostile shapes,
// against a plain parse into a tree; and path analysis time on a tree, a ladder and a tale
// full of loops.

#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_paths.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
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

double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  const qsizetype n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of `ours` and `bare` in alternating order; the medians of each side and of the
// per-round ratio bare/ours.
struct Paired {
  double ours, bare, ratio;
};
template <typename A, typename B> Paired paired(int rounds, int repeat, A &&ours, B &&bare) {
  QList<double> o, b, r;
  for (int round = 0; round < rounds; ++round) {
    double x, y;
    if (round % 2) {
      y = millis(repeat, bare);
      x = millis(repeat, ours);
    } else {
      x = millis(repeat, ours);
      y = millis(repeat, bare);
    }
    o << x;
    b << y;
    r << y / x;
  }
  return {median(o), median(b), median(r)};
}

void taleJson() {
  std::printf(
      "Tale JSON: the app's read (readTaleDescription: nesting check, rules applied while parsing) and\n"
      "write (normalizeTale, toJson, indented dump, cap check) vs bare nlohmann::json parse +\n"
      "dump(2) of the same text (medians of 9 paired rounds; goal >= 0.5x at 6000 pages)\n");
  for (int pages : {100, 1000, 6000}) {
    const QByteArray text = writeTaleDescription(tree(pages));
    const double kib = double(text.size()) / 1024.0;
    const int repeat = pages >= 6000 ? 3 : pages >= 1000 ? 20 : 200;
    size_t sink = 0;
    const Paired p = paired(
        9, repeat,
        [&] {
          const Tale t = readTaleDescription(text);
          sink += size_t(writeTaleDescription(normalizeTale(t)).size());
        },
        [&] { sink += nlohmann::json::parse(text.cbegin(), text.cend()).dump(2).size(); });
    std::printf("  %5d pages, %7.1f KiB: app %8.3f ms (%5.1f MiB/s), bare %8.3f ms (%5.1f MiB/s); "
                "app/bare throughput %.2fx [%zu]\n",
                pages, kib, p.ours, kib / 1024 / p.ours * 1000, p.bare, kib / 1024 / p.bare * 1000, p.ratio,
                sink % 10);
  }
}

// The description read alone (rules applied while parsing) against a plain parse of the
// same text into a JSON tree, for the app's own files and for hostile shapes within the
// cap. A long array of empty objects is the shape that a depth-limit callback made
// quadratic.
void readVsParse() {
  std::printf("Description read (readTaleDescription) vs a plain nlohmann::ordered_json::parse of the same\n"
              "text (medians of 7 paired rounds; goal <= 2x)\n");
  const QByteArray head = R"({"format": 1, "id": "t", "title": "", "start": "", "scenes": [)";
  const auto pagesOf = [&](int n, const QByteArray &extra) {
    QByteArray text = head;
    for (int i = 0; i < n; ++i)
      text += (i ? "," : "") + (R"({"id":"p)" + QByteArray::number(i) + "\"" + extra + "}");
    return text + "]}";
  };
  struct Shape {
    QByteArray label;
    QByteArray text;
  };
  QList<Shape> shapes;
  for (int pages : {1000, 6000})
    shapes.append({QByteArray::number(pages) + " pages (app's own)", writeTaleDescription(tree(pages))});
  for (int n : {100000, 400000, 2000000}) {
    QByteArray text = R"({"format": 1, "id": "t", "title": "", "start": "", "scenes": [], "x": [)";
    shapes.append(
        {QByteArray::number(n) + " x {} under a key", text + QByteArray("{},").repeated(n - 1) + "{}]}"});
  }
  shapes.append({"16 MiB of {} as pages", head + QByteArray("{},").repeated(5500000) + "{}]}"});
  shapes.append({"900,000 minimal pages", pagesOf(900000, "")});
  shapes.append(
      {"100,000 pages 60 deep", pagesOf(100000, R"(,"x":)" + QByteArray(60, '[') + QByteArray(60, ']'))});
  shapes.append({"15 long texts of 1 MiB", pagesOf(15, R"(,"text":")" + QByteArray(1 << 20, 'w') + "\"")});
  for (const Shape &shape : shapes) {
    if (shape.text.size() > kMaxTaleJsonBytes)
      qFatal("%s: the description must stay within the cap", shape.label.constData());
    size_t sink = 0;
    const Paired p = paired(
        7, 1,
        [&] {
          try {
            sink += size_t(readTaleDescription(shape.text).scenes.size());
          } catch (const TaleFileException &) {
            ++sink;
          }
        },
        [&] { sink += ordered_json::parse(shape.text.cbegin(), shape.text.cend()).size(); });
    const double time = 1.0 / p.ratio;
    std::printf("  %-26s %8.1f KiB: read %8.2f ms, parse %8.2f ms; read/parse time %.2fx (%s) [%zu]\n",
                shape.label.constData(), double(shape.text.size()) / 1024.0, p.ours, p.bare, time,
                time <= 2 ? "met" : "NOT met", sink % 10);
  }
}

} // namespace

int main() {
  taleJson();
  readVsParse();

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
