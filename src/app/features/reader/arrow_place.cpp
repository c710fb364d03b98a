/*
 * Pure geometry for the reader's choice column. spreadChoiceTops gives the button tops for an
 * area, arrowCenterY takes such tops and the area height and finds a centre for an arrow that
 * avoids the buttons, and arrowHasClearGap re-checks that centre against every button. No state is
 * shared between calls.
 */
#include "features/reader/arrow_place.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using namespace ArrowPlace;

namespace {

constexpr double kHalfArrow = kArrowSize / 2;

// Touching edges count as clear: an arrow centred at 20 beside a button whose top is 40 gives 40 >
// 40, false.
bool covers(double y, double top, double bottom) {
  return y + kHalfArrow > top && y - kHalfArrow < bottom;
}

} // namespace

double choiceBlockHeight(int count) {
  if (count < 1)
    return 0;
  return count * kButtonHeight + (count - 1) * kButtonGap;
}

QList<double> spreadChoiceTops(int count, double height) {
  QList<double> tops;
  if (count < 1 || height <= 0)
    return tops;
  tops.reserve(count);
  if (choiceBlockHeight(count) > height) {
    for (int i = 0; i < count; ++i)
      tops.append(i * (kButtonHeight + kButtonGap));
    return tops;
  }
  // With 2 buttons in 200, gap = (200 - 96) / 3 ≈ 34.67, giving tops 34.67 and 117.33.
  const double gap = (height - count * kButtonHeight) / (count + 1);
  for (int i = 0; i < count; ++i)
    tops.append(i * (kButtonHeight + gap) + gap);
  return tops;
}

double arrowCenterY(const QList<double> &tops, double height) {
  if (height <= 0)
    return 0;
  const double mid = height / 2;
  if (tops.isEmpty())
    return mid;
  QList<std::pair<double, double>> spans;
  spans.reserve(tops.size());
  for (double t : tops)
    spans.append({t, t + kButtonHeight});
  // Sorting lets the walk below find the gaps top to bottom; cursor takes the max so overlapping
  // spans merge.
  std::sort(spans.begin(), spans.end());
  if (std::none_of(spans.begin(), spans.end(), [&](const auto &s) { return covers(mid, s.first, s.second); }))
    return mid;

  QList<std::pair<double, double>> gaps;
  double cursor = 0;
  for (const auto &s : spans) {
    if (s.first > cursor)
      gaps.append({cursor, s.first});
    cursor = std::max(cursor, s.second);
  }
  if (cursor < height)
    gaps.append({cursor, height});

  std::optional<double> best;
  for (const auto &g : gaps) {
    if (g.second - g.first < kArrowSize)
      continue;
    const double centre = (g.first + g.second) / 2;
    if (!best) {
      best = centre;
      continue;
    }
    const double d = std::abs(centre - mid);
    const double bestD = std::abs(*best - mid);
    // On equal distance the smaller centre, the upper gap, wins.
    if (d < bestD || (d == bestD && centre < *best))
      best = centre;
  }
  if (best)
    return *best;

  // For the tops 34.67 and 117.33 in 200, the middle 100 is covered and every gap is 34.67, under
  // 40; above is 14.67 and below 185.33, equally far, so above is kept and clamped to 20, which
  // still overlaps the first button.
  const double above = spans.front().first - kHalfArrow;
  const double below = spans.back().second + kHalfArrow;
  const double pick = std::abs(below - mid) < std::abs(above - mid) ? below : above;
  // The max keeps the clamp's upper bound at least its lower bound when height is under 40.
  return std::clamp(pick, kHalfArrow, std::max(height - kHalfArrow, kHalfArrow));
}

bool arrowHasClearGap(const QList<double> &tops, double height) {
  // Without tops or height the arrow counts as clear.
  if (height <= 0 || tops.isEmpty())
    return true;
  const double y = arrowCenterY(tops, height);
  return std::none_of(tops.begin(), tops.end(), [&](double t) { return covers(y, t, t + kButtonHeight); });
}
