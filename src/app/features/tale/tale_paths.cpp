/*
 * Analyses a tale's page graph for the path report and answers who points at a page. readTalePaths
 * normalises the tale and builds one Graph, with page indices in page order and edges from offered
 * buttons or else next. It then walks forward from page 0, walks backward from the reached
 * endings, and counts paths depth-first under a visit budget and a cap. The results become the
 * report's counts, its notes and one sample path. pagesThatPointAt and readerBackTarget work on
 * the raw scenes, not on the Graph.
 */
#include "features/tale/tale_paths.h"

#include <QSet>
#include <deque>
#include <vector>

namespace {

constexpr int pathCountCap = 10000;

// The page graph of a normalised tale, pages as indices in page order.
struct Graph {
  QList<TaleScene> pages;
  QHash<QString, int> indexById;
  std::vector<std::vector<int>> outgoing; // repeats kept, button order
  std::vector<int> backTo;                // -1 when the page has no back-to target in the tale
};

// Buttons, when any are offered, replace next entirely. Targets that name no page in the tale are
// dropped, so a page whose every button dangles has no edges and counts as an ending.
std::vector<int> outgoingOf(const TaleScene &page, const QHash<QString, int> &indexById) {
  std::vector<int> targets;
  const QList<TaleChoice> offered = page.offeredChoices();
  if (!offered.isEmpty()) {
    for (const TaleChoice &button : offered) {
      const auto it = indexById.constFind(button.next);
      if (it != indexById.constEnd())
        targets.push_back(*it);
    }
  } else if (page.next) {
    const auto it = indexById.constFind(*page.next);
    if (it != indexById.constEnd())
      targets.push_back(*it);
  }
  return targets;
}

// An empty back-to id, or one naming no page, leaves backTo at -1; backTo is not added to
// outgoing.
Graph buildGraph(const Tale &normalised) {
  Graph g;
  g.pages = normalised.scenes;
  const int n = int(g.pages.size());
  g.indexById.reserve(n);
  for (int i = 0; i < n; ++i)
    g.indexById.insert(g.pages[i].id, i);
  g.outgoing.resize(n);
  g.backTo.assign(n, -1);
  for (int i = 0; i < n; ++i) {
    g.outgoing[i] = outgoingOf(g.pages[i], g.indexById);
    const std::optional<QString> &back = g.pages[i].backToNext;
    if (back && !back->isEmpty()) {
      const auto it = g.indexById.constFind(*back);
      if (it != g.indexById.constEnd())
        g.backTo[i] = *it;
    }
  }
  return g;
}

// Breadth-first from the first page.
std::vector<char> walk(const Graph &g) {
  std::vector<char> reached(g.pages.size(), 0);
  std::deque<int> queue{0};
  while (!queue.empty()) {
    const int id = queue.front();
    queue.pop_front();
    if (reached[id])
      continue;
    reached[id] = 1;
    for (int target : g.outgoing[id])
      if (!reached[target])
        queue.push_back(target);
  }
  return reached;
}

// Repeated buttons give repeated reverse entries; canReachAny tolerates them through its result
// check.
std::vector<std::vector<int>> reverseOf(const Graph &g) {
  std::vector<std::vector<int>> reverse(g.pages.size());
  for (int i = 0; i < int(g.pages.size()); ++i)
    for (int target : g.outgoing[i])
      reverse[target].push_back(i);
  return reverse;
}

// Reachable pages from which some ending can be reached.
std::vector<char> canReachAny(const std::vector<int> &endings, const std::vector<std::vector<int>> &reverse,
                              const std::vector<char> &reached) {
  std::vector<char> result(reached.size(), 0);
  std::deque<int> queue(endings.begin(), endings.end());
  while (!queue.empty()) {
    const int id = queue.front();
    queue.pop_front();
    if (!reached[id] || result[id])
      continue;
    result[id] = 1;
    for (int from : reverse[id])
      if (reached[from] && !result[from])
        queue.push_back(from);
  }
  return result;
}

// Keeps the order of first appearance, so the depth-first count tries targets in button order. The
// search is linear per item, which suits a page's few buttons.
std::vector<int> uniqueTargets(const std::vector<int> &targets) {
  std::vector<int> unique;
  for (int t : targets)
    if (std::find(unique.begin(), unique.end(), t) == unique.end())
      unique.push_back(t);
  return unique;
}

// count holds the finished paths; many means the count cannot be given. onPath marks every page
// lying on some counted path.
struct PathTally {
  int count = 0;
  bool many = false;
  std::vector<char> onPath;
};

// Depth-first count of the ways through the tale. An explicit stack keeps deep tales off
// the call stack, and the visit budget keeps tales whose loops reach no ending (which
// otherwise re-explore exponentially many partial paths) from hanging the screen.
PathTally tallyPaths(const Graph &g, const std::vector<char> &canReach) {
  // Repeated buttons to one page would otherwise count the same path more than once.
  const int n = int(g.pages.size());
  std::vector<std::vector<int>> targets(n);
  for (int i = 0; i < n; ++i)
    targets[i] = uniqueTargets(g.outgoing[i]);

  PathTally tally;
  tally.onPath.assign(n, 0);
  std::vector<char> onStack(n, 0);
  struct Frame {
    int page;
    size_t next;
  };
  std::vector<Frame> stack;
  // After stack [0,2,5] is counted, pages 0, 2 and 5 are marked and markedPrefix is 3. Popping 5
  // lowers it to 2, so when 6 is pushed and ends a path, only 6 needs marking.
  size_t markedPrefix = 0; // stack[0, markedPrefix) are known to be in onPath
  qint64 visits = 0;

  const auto stopped = [&] { return tally.many || tally.count >= pathCountCap; };
  const auto countPath = [&] {
    ++tally.count;
    for (size_t i = markedPrefix; i < stack.size(); ++i)
      tally.onPath[stack[i].page] = 1;
    markedPrefix = stack.size();
  };
  const auto pop = [&] {
    onStack[stack.back().page] = 0;
    stack.pop_back();
    markedPrefix = std::min(markedPrefix, stack.size());
  };
  // A page without targets is counted and popped at once, so endings never stay on the stack. Once
  // the budget runs out, many is set and the remaining frames are popped by the loop below.
  const auto visit = [&](int page) {
    if (stopped())
      return;
    if (++visits > talePathVisitBudget) {
      tally.many = true;
      return;
    }
    onStack[page] = 1;
    stack.push_back({page, 0});
    if (targets[page].empty()) {
      countPath();
      pop();
    }
  };

  visit(0);
  while (!stack.empty()) {
    Frame &frame = stack.back();
    const int page = frame.page;
    // Once stopped, this branch drains the whole stack.
    if (stopped() || frame.next >= targets[page].size()) {
      pop();
      continue;
    }
    const int target = targets[page][frame.next++];
    // A target already on the stack closes a loop. Going to the page's own back-to target ends a
    // path there. Any other loop touching a page that can reach an ending makes the paths
    // unbounded, while loops among pages cut off from every ending are ignored.
    if (!onStack[target])
      visit(target);
    else if (g.backTo[page] == target)
      countPath();
    else if (canReach[page] || canReach[target])
      tally.many = true;
  }
  tally.count = std::min(tally.count, pathCountCap);
  return tally;
}

// For example, {4} gives "Page 4", {2, 7} gives "Pages 2 and 7", and {1, 3, 8} gives "Pages 1, 3,
// and 8". It expects at least one number.
QString pageList(const QList<int> &numbers) {
  if (numbers.size() == 1)
    return QStringLiteral("Page ") + QString::number(numbers[0]);
  if (numbers.size() == 2)
    return QStringLiteral("Pages ") + QString::number(numbers[0]) + QStringLiteral(" and ") +
           QString::number(numbers[1]);
  QStringList head;
  for (qsizetype i = 0; i + 1 < numbers.size(); ++i)
    head.append(QString::number(numbers[i]));
  return QStringLiteral("Pages ") + head.join(QStringLiteral(", ")) + QStringLiteral(", and ") +
         QString::number(numbers.last());
}

// Every button of a page with two or more leads where its first button does.
bool sameTarget(const TaleScene &page) {
  const QList<TaleChoice> offered = page.offeredChoices();
  if (offered.size() < 2)
    return false;
  for (const TaleChoice &button : offered)
    if (button.next != offered.first().next)
      return false;
  return true;
}

// index is zero-based: 0 to 4 give the five names, and 5 gives "Choice 6".
QString buttonFallback(qsizetype index) {
  static const char *const names[] = {"First choice", "Second choice", "Third choice", "Fourth choice",
                                      "Fifth choice"};
  if (index < 5)
    return QString::fromLatin1(names[index]);
  return QStringLiteral("Choice ") + QString::number(index + 1);
}

// Follows the chosen button on each page, using picks by page id with a default of 0. The pick is
// clamped, so 9 on a three-button page picks button 2. Without buttons the first edge is taken. A
// repeat page ends the path with a step carrying loopsTo, and a dangling button target gives -1,
// which ends the loop.
QList<TalePathStep> onePath(const Graph &g, const QHash<QString, int> &picks) {
  QList<TalePathStep> path;
  std::vector<char> seen(g.pages.size(), 0);
  int current = 0;
  while (current >= 0) {
    const TaleScene &page = g.pages[current];
    if (seen[current]) {
      TalePathStep step;
      step.id = page.id;
      step.number = current + 1;
      step.loopsTo = current + 1;
      path.append(step);
      break;
    }
    seen[current] = 1;
    TalePathStep step;
    step.id = page.id;
    step.number = current + 1;
    step.text = page.text.trimmed();
    step.label = page.label.value_or(QString()).trimmed();
    const QList<TaleChoice> buttons = page.offeredChoices();
    if (buttons.isEmpty()) {
      const std::vector<int> &out = g.outgoing[current];
      step.ends = out.empty();
      path.append(step);
      current = out.empty() ? -1 : out.front();
      continue;
    }
    const int last = int(buttons.size()) - 1;
    step.chosen = std::clamp(picks.value(page.id, 0), 0, last);
    QStringList texts;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
      const QString words = buttons[i].text.trimmed();
      texts.append(words.isEmpty() ? buttonFallback(i) : words);
    }
    step.choices = texts;
    path.append(step);
    current = g.indexById.value(buttons[step.chosen].next, -1);
  }
  return path;
}

} // namespace

// "Many paths" overrides any count, so a tally that reached the cap is never shown as a number.
QString TalePathReport::summary() const {
  QString paths;
  if (manyPaths)
    paths = QStringLiteral("Many paths");
  else if (pathCount == 1)
    paths = QStringLiteral("1 path");
  else
    paths = QString::number(pathCount) + QStringLiteral(" paths");
  const QString endings = endingCount == 1 ? QStringLiteral("1 ending")
                                           : QString::number(endingCount) + QStringLiteral(" endings");
  return paths + QStringLiteral(", ") + endings;
}

TalePathReport readTalePaths(const Tale &tale, const QHash<QString, int> &picks) {
  const Tale normalised = normalizeTale(tale);
  if (normalised.scenes.isEmpty())
    return TalePathReport{};

  const Graph g = buildGraph(normalised);
  const int n = int(g.pages.size());
  const std::vector<char> reached = walk(g);
  std::vector<int> endings;
  for (int i = 0; i < n; ++i)
    if (reached[i] && g.outgoing[i].empty())
      endings.push_back(i);
  const std::vector<char> canReach = canReachAny(endings, reverseOf(g), reached);
  const PathTally tally = tallyPaths(g, canReach);

  TalePathReport report;
  // When the count hit the cap without many being set, pathCount still holds the cap while
  // manyPaths is true.
  report.manyPaths = tally.many || tally.count >= pathCountCap;
  report.pathCount = tally.many ? 0 : tally.count;
  report.endingCount = int(endings.size());

  // A stuck page is reached, cannot reach an ending and lies on no counted path, so pages on a
  // path closed by a back-to loop are not reported as stuck.
  QList<int> neverPlayed;
  QList<int> stuck;
  for (int i = 0; i < n; ++i) {
    if (!reached[i])
      neverPlayed.append(i + 1);
    else if (!canReach[i] && !tally.onPath[i])
      stuck.append(i + 1);
  }

  for (int i = 0; i < n; ++i)
    if (g.backTo[i] >= 0)
      report.notes.append(QStringLiteral("Page ") + QString::number(i + 1) + QStringLiteral(" can go back."));
  for (int i = 0; i < n; ++i) {
    const TaleScene &page = g.pages[i];
    if (!sameTarget(page))
      continue;
    if (page.choices.size() == 2)
      report.notes.append(QStringLiteral("Both choices on page ") + QString::number(i + 1) +
                          QStringLiteral(" go to the same page."));
    else if (page.choices.size() >= 3)
      report.notes.append(QStringLiteral("Every choice on page ") + QString::number(i + 1) +
                          QStringLiteral(" goes to the same page."));
  }
  if (neverPlayed.size() == 1)
    report.notes.append(pageList(neverPlayed) + QStringLiteral(" is never played."));
  else if (neverPlayed.size() > 1)
    report.notes.append(pageList(neverPlayed) + QStringLiteral(" are never played."));
  if (stuck.size() == 1)
    report.notes.append(pageList(stuck) + QStringLiteral(" never reaches an ending."));
  else if (stuck.size() > 1)
    report.notes.append(pageList(stuck) + QStringLiteral(" never reach an ending."));

  report.path = onePath(g, picks);
  return report;
}

namespace {
// A back-to target decides alone; otherwise next or any choice counts.
bool scenePointsAt(const TaleScene &page, const QString &sceneId) {
  if (page.backToNext && !page.backToNext->isEmpty())
    return *page.backToNext == sceneId;
  return page.next == sceneId || std::any_of(page.choices.cbegin(), page.choices.cend(),
                                             [&](const TaleChoice &c) { return c.next == sceneId; });
}
} // namespace

// An empty id matches nothing, and a page pointing at itself is left out.
QList<TaleScene> pagesThatPointAt(const Tale &tale, const QString &sceneId) {
  QList<TaleScene> pages;
  if (sceneId.isEmpty())
    return pages;
  for (const TaleScene &page : tale.scenes)
    if (page.id != sceneId && scenePointsAt(page, sceneId))
      pages.append(page);
  return pages;
}

// The start page and an empty id have no back target. With history, only its last entry counts,
// and it is rejected when it is empty or the page itself. Without history, a target is given only
// when exactly one other page points here.
std::optional<QString> readerBackTarget(const QStringList &history, const QString &sceneId,
                                        const Tale &tale) {
  if (sceneId.isEmpty() || sceneId == tale.start)
    return std::nullopt;
  if (!history.isEmpty()) {
    const QString &last = history.last();
    if (!last.isEmpty() && last != sceneId)
      return last;
    return std::nullopt;
  }
  const QList<TaleScene> pointing = pagesThatPointAt(tale, sceneId);
  if (pointing.size() == 1)
    return pointing.first().id;
  return std::nullopt;
}
