/*
 * Turns a screen size, a page and its offered choices into the rectangles the reader stage draws
 * and hit-tests, and also reads taps, swipes, Tab moves and drag speed. layOutReaderStage picks
 * one of three arrangements. Upright is a portrait media page of known size whose choices are
 * centred with it as one block. Overlay is landscape or a page without choices: the picture fills
 * the stage and sideways columns lie over it. Column covers the remaining portrait pages: the
 * picture sits above and a block sits at the bottom. Each arrangement fills the picture layer and
 * chrome through the same helpers. DragVelocity keeps a short sample window that start resets and
 * move trims.
 */
#include "features/reader/reader_stage_layout.h"

#include "features/reader/arrow_place.h"

#include <cmath>

using namespace StageMetrics;

namespace {

// The distance between successive button tops, used so the arrow tops of the upright layout follow
// the block's own rows.
constexpr double kStepPitch = ChoiceButtons::kHeight + ChoiceButtons::kGap; // 56
constexpr double kUprightGap = 40;  // between the picture and its choices
constexpr double kBlockMargin = 16; // a portrait block's side and bottom margins

// Scales the media by one factor so it fits inside the box (cover false) or covers it (cover
// true), then centres it. Example: 200x100 media in a 100x100 box gives sx 0.5 and sy 1. Fit uses
// 0.5, giving 100x50 at y 25. Cover uses 1, giving 200x100 that overhangs by 50 on each side.
// Media with an empty size takes the whole box.
QRectF centredFit(const QSizeF &media, const QRectF &box, bool cover) {
  if (media.width() <= 0 || media.height() <= 0)
    return box;
  const double sx = box.width() / media.width();
  const double sy = box.height() / media.height();
  const double s = cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF size(media.width() * s, media.height() * s);
  return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                size.height());
}

// The picture layer's own parts: media, veil, words or line, and its centre.
void layOutPictureLayer(ReaderStageLayout &out, const StageLayoutInput &in, const TextMeasurer &measurer,
                        const QRectF &layer, const StageColumns &cols) {
  const bool text = in.scene.isTextPage();
  out.pictureLayer = layer;
  // Text pages cover their layer with the media; media pages fit inside it. An unknown size takes
  // the whole layer.
  out.mediaRect = in.mediaSize ? centredFit(*in.mediaSize, layer, text) : layer;
  out.veil = text && in.hasVisual;
  out.centreIcon = layer.center();
  if (text) {
    // Side margins are 72 with chrome and 24 without. In landscape each side grows to at least the
    // room its sideways column takes, so the words stay clear of that column.
    double left = in.chrome ? 72 : 24;
    double right = left;
    const double vertical = in.chrome ? 12 : 24;
    if (in.screen.landscape()) {
      left = std::max(left, _choiceClearance(in.screen, measurer, in.bodyLarge, cols.left));
      right = std::max(right, _choiceClearance(in.screen, measurer, in.bodyLarge, cols.right));
    }
    out.wordsBox = layer.adjusted(left, vertical, -right, -vertical);
  } else {
    // A media page gets a picture line in place of a words box, so each call sets exactly one of
    // the two.
    out.line = PictureLine{in.scene.text, layer.size(), in.mediaSize, in.scene.lineAtTop};
  }
}

// The close button and the arrows over an area.
void layOutChrome(ReaderStageLayout &out, const StageLayoutInput &in, const QRectF &area, int spreadBack,
                  int spreadNext, const QList<double> &tops) {
  // Without chrome nothing is placed and chromeShown stays false.
  if (!in.chrome)
    return;
  out.chromeShown = true;
  const double hc = area.height();
  if (in.showClose)
    out.closeRect =
        QRectF(area.right() - kCloseRight - kCloseButton, area.top() + kCloseTop, kCloseButton, kCloseButton);
  // A side that has a sideways column aligns its arrow with that column's spread tops. Back goes
  // with the left column and next with the right. A side without a column uses the given tops,
  // which are empty outside the upright layout.
  const QList<double> backTops = spreadBack >= 1 ? spreadChoiceTops(spreadBack, hc) : tops;
  const QList<double> nextTops = spreadNext >= 1 ? spreadChoiceTops(spreadNext, hc) : tops;
  if (in.showBack)
    out.backArrow =
        QRectF(area.left() + kArrowEdge, area.top() + _arrowY(in.screen, backTops, hc) - kArrowSize / 2,
               kArrowSize, kArrowSize);
  if (in.showNext)
    out.nextArrow =
        QRectF(area.right() - kArrowEdge - kArrowSize,
               area.top() + _arrowY(in.screen, nextTops, hc) - kArrowSize / 2, kArrowSize, kArrowSize);
}

// Stacks all offered choices in one non-sideways column, at most the screen width less both
// margins. Highlight passes through unchanged and firstIndex stays 0. A scrollable column gives
// the layout its viewport height as a limit; otherwise it gives -1.
StageChoiceColumn blockColumn(const StageLayoutInput &in, const TextMeasurer &measurer,
                              const QList<TaleChoice> &choices, const QRectF &viewport, bool scrollable) {
  StageChoiceColumn c;
  c.group.choices = choices;
  c.group.sideways = false;
  c.group.maxWidth = in.screen.size.width() - 2 * kBlockMargin;
  c.group.highlighted = in.highlight;
  c.group.highlightColor = in.highlightColor;
  c.layout = c.group.layOut(measurer, in.bodyLarge, 1.0, scrollable ? viewport.height() : -1);
  c.viewport = viewport;
  // Centres the buttons in the viewport. A negative spare clamps to 0, so buttons wider than the
  // viewport start at its left edge.
  c.buttonX = std::max(0.0, (viewport.width() - c.layout.metrics.width) / 2);
  return c;
}

} // namespace

QRectF StageChoiceColumn::buttonRect(int i, double scroll) const {
  if (i < 0 || i >= layout.buttons.size())
    return {};
  // Shifts the layout's own rectangle by the viewport origin and buttonX, and moves it up by the
  // scroll offset. An index out of range gives an empty rectangle.
  return layout.buttons[i].translated(viewport.left() + buttonX, viewport.top() - scroll);
}

QSizeF fittedSize(const QSizeF &media, const QSizeF &box) {
  if (media.width() <= 0 || media.height() <= 0)
    return {};
  // Example: 1920x1080 media in a 400x800 box takes the smaller scale, 400/1920, and comes out
  // 400x225.
  const double s = std::min(box.width() / media.width(), box.height() / media.height());
  return {media.width() * s, media.height() * s};
}

QColor stageHighlightColor(const NorvaneColorScheme &scheme) {
  // onPrimary replaces secondary when choiceDistance between secondary and primary is under 0.35.
  return choiceDistance(scheme.secondary, scheme.primary) < 0.35 ? scheme.onPrimary : scheme.secondary;
}

StageColumns splitStageColumns(const QList<TaleChoice> &offered, bool landscape) {
  StageColumns cols;
  // Only landscape with more than five choices splits the list. With seven choices, 0–4 go to the
  // right column and 5–6 to the left. Portrait always keeps a single column.
  if (landscape && offered.size() > 5) {
    cols.right = offered.mid(0, 5);
    cols.left = offered.mid(5);
  } else {
    cols.right = offered;
  }
  return cols;
}

double _choiceNudge(const StageScreen &screen, int count, double height) {
  // On a small screen, a column whose spread tops leave the arrow no clear gap moves 40 px further
  // in from the edge. A count or height of zero gives no nudge.
  if (screen.shortestSide() < kSmallScreen && count > 0 && height > 0 &&
      !arrowHasClearGap(spreadChoiceTops(count, height), height))
    return kNudge;
  return 0;
}

// The width a sideways column takes from its edge: the 12 px edge, the measured button width, 8
// px, and the nudge. Button width is capped at a third of the screen less the edge, but never
// below kMinSidewaysLimit. Example: buttons measuring 200 with no nudge give 12 + 200 + 8 = 220.
// An empty list gives 0.
double _choiceClearance(const StageScreen &screen, const TextMeasurer &measurer,
                        const NorvaneTextStyle &style, const QList<TaleChoice> &choices) {
  if (choices.isEmpty())
    return 0;
  const double limit = std::max(screen.size.width() / 3 - kColumnEdge, ChoiceButtons::kMinSidewaysLimit);
  const double w = measureChoiceButtons(measurer, style, choiceLabels(choices), 1.0, limit).width;
  return kColumnEdge + w + 8 + _choiceNudge(screen, int(choices.size()), screen.size.height());
}

double _arrowY(const StageScreen &screen, const QList<double> &tops, double height) {
  // On a small landscape screen where the tops leave no clear gap, the arrow centres vertically
  // instead of following the choices.
  if (screen.shortestSide() < kSmallScreen && screen.landscape() && !arrowHasClearGap(tops, height))
    return height / 2;
  return arrowCenterY(tops, height);
}

// Repeats the upright branch's vertical arithmetic so the arrows line up with the block's buttons.
// Example: H 800, fitted picture 450, block 160. Spare is 75, so the tops are 565, 621 and 677.
QList<double> _uprightChoiceTops(int count, const QSizeF &media, const QSizeF &stage) {
  QList<double> tops;
  if (count < 1)
    return tops;
  const double H = stage.height();
  const double h = fittedSize(media, stage).height();
  const double block = choiceBlockHeight(count);
  const double spare = (H - (h + kUprightGap + block)) / 2;
  const double d = std::max(spare, 0.0);
  double y = d + h + kUprightGap;
  // Matches the upright branch's third case. When the block overflows and less than one button
  // height remains under the picture, the tops start from the bottom edge.
  if (spare < 0 && H - y < ChoiceButtons::kHeight)
    y = H - std::min(block, 0.4 * H);
  for (int i = 0; i < count; ++i)
    tops.append(y + i * kStepPitch);
  return tops;
}

ReaderStageLayout layOutReaderStage(const StageLayoutInput &in, const TextMeasurer &measurer) {
  ReaderStageLayout out;
  const double W = in.screen.size.width();
  const double H = in.screen.size.height();
  out.stage = QRectF(0, 0, W, H);
  const bool landscape = in.screen.landscape();
  const QList<TaleChoice> offered = in.scene.offeredChoices();
  const StageColumns cols = splitStageColumns(offered, landscape);
  const int n = int(offered.size());
  const double block = choiceBlockHeight(n);
  // The size must have both sides positive. Without it, a portrait media page falls through to the
  // Column layout.
  const bool mediaKnown = in.mediaSize && in.mediaSize->width() > 0 && in.mediaSize->height() > 0;

  if (!landscape && n > 0 && !in.scene.isTextPage() && mediaKnown) {
    // Upright: the picture and its choices centred as one block when they fit.
    out.kind = ReaderStageLayout::Kind::Upright;
    const QSizeF fitted = fittedSize(*in.mediaSize, in.screen.size);
    // Example: H 800, fitted picture 450, block 160 gives spare 75. The picture sits at y 75 and
    // the choices start at 565, leaving 75 below the block.
    const double spare = (H - (fitted.height() + kUprightGap + block)) / 2;
    const double d = std::max(spare, 0.0);
    const QRectF layer((W - fitted.width()) / 2, d, fitted.width(), fitted.height());
    layOutPictureLayer(out, in, measurer, layer, cols);
    const double y = d + fitted.height() + kUprightGap;
    QRectF viewport;
    bool scrolls = false;
    // There are three cases. If the block fits, the viewport is exactly its height and does not
    // scroll. If it overflows but at least one button height is left under the picture, the
    // viewport fills the rest and scrolls. Otherwise the viewport is pinned to the bottom, at most
    // 40% of H, laid over the picture, and it scrolls.
    if (spare >= 0) {
      viewport = QRectF(kBlockMargin, y, W - 2 * kBlockMargin, block);
    } else if (H - y >= ChoiceButtons::kHeight) {
      viewport = QRectF(kBlockMargin, y, W - 2 * kBlockMargin, H - y);
      scrolls = true;
    } else {
      const double h = std::min(block, 0.4 * H);
      viewport = QRectF(kBlockMargin, H - h, W - 2 * kBlockMargin, h);
      scrolls = true;
    }
    out.columns.append(blockColumn(in, measurer, offered, viewport, scrolls));
    layOutChrome(out, in, out.stage, 0, 0, _uprightChoiceTops(n, *in.mediaSize, in.screen.size));
    out.gestureRect = out.stage;
    return out;
  }

  if (landscape || n == 0) {
    // Overlay: the picture fills the stage, the columns lie over it.
    out.kind = ReaderStageLayout::Kind::Overlay;
    layOutPictureLayer(out, in, measurer, out.stage, cols);
    layOutChrome(out, in, out.stage, int(cols.left.size()), int(cols.right.size()), {});
    out.gestureRect = out.stage;
    const auto sideways = [&](const QList<TaleChoice> &choices, bool right, int first) {
      StageChoiceColumn c;
      c.group.choices = choices;
      c.group.sideways = true;
      c.group.maxWidth = W;
      c.group.inset = kColumnEdge;
      c.group.highlightColor = in.highlightColor;
      // The right column holds offered indexes 0 to its size − 1; the left column maps indexes
      // from first down to 0. Example: 7 choices with highlight 6. The right column gets −1
      // because 6 is not below 5, and the left gets 6 − 5 = 1. A highlight of −1 gives −1 in both.
      c.group.highlighted =
          right ? (in.highlight >= 0 && in.highlight < first + choices.size() ? in.highlight : -1)
                : (in.highlight >= first ? in.highlight - first : -1);
      c.layout = c.group.layOut(measurer, in.bodyLarge, 1.0, H);
      const double edge = kColumnEdge + _choiceNudge(in.screen, int(choices.size()), H);
      const double w = c.layout.metrics.width;
      // A right column ends edge px from the right border, so its left is W − edge − width.
      c.viewport = QRectF(right ? W - edge - w : edge, 0, w, H);
      c.firstIndex = first;
      return c;
    };
    // The right column is appended before the left, which gives the order the header documents.
    if (!cols.right.isEmpty())
      out.columns.append(sideways(cols.right, true, 0));
    if (!cols.left.isEmpty())
      out.columns.append(sideways(cols.left, false, int(cols.right.size())));
    return out;
  }

  // Column: the picture above, the choice block below.
  out.kind = ReaderStageLayout::Kind::Column;
  QRectF viewport;
  double pictureHeight;
  bool scrolls = false;
  // If at least 35% of H stays above the block plus 56 px, the block sits on a 16 px margin.
  // Example: H 800 with block 300 gives 444 ≥ 280. The viewport is at 484 and the picture is 444
  // high. With block 600, 144 < 280, so the area is min(656, 360) = 360. The picture is then 440
  // high and a scrolling viewport of 304 starts at 480.
  if (H - block - 56 >= 0.35 * H) {
    viewport = QRectF(kBlockMargin, H - kBlockMargin - block, W - 2 * kBlockMargin, block);
    pictureHeight = H - kBlockMargin - block - kUprightGap;
  } else {
    const double area = std::min(block + 56, 0.45 * H);
    pictureHeight = H - area;
    viewport = QRectF(kBlockMargin, pictureHeight + kUprightGap, W - 2 * kBlockMargin,
                      std::max(0.0, area - kUprightGap - kBlockMargin));
    scrolls = true;
  }
  const QRectF layer(0, 0, W, std::max(0.0, pictureHeight));
  layOutPictureLayer(out, in, measurer, layer, cols);
  // Chrome and gestures cover only the picture layer, not the block under it.
  layOutChrome(out, in, layer, 0, 0, {});
  out.gestureRect = layer;
  out.columns.append(blockColumn(in, measurer, offered, viewport, scrolls));
  return out;
}

// ---- Input ----

StageTap classifyTap(double x, double width, bool hasBack, bool hasNext) {
  // Example: width 300. Below 100 is back, above 200 is next, and 100 to 200 inclusive is the
  // middle.
  if (x < width / 3)
    return hasBack ? StageTap::Back : StageTap::None;
  if (x > 2 * width / 3)
    return hasNext ? StageTap::Next : StageTap::None;
  return StageTap::Middle;
}

StageTap classifySwipe(double velocity, bool hasBack, bool hasNext) {
  // The threshold is 250 px/s either way. A rightward drag goes back.
  if (velocity > 250)
    return hasBack ? StageTap::Back : StageTap::None;
  if (velocity < -250)
    return hasNext ? StageTap::Next : StageTap::None;
  return StageTap::None;
}

std::optional<int> moveChoice(int count, std::optional<int> highlight, int delta) {
  // Example with count 3: no highlight and +1 gives 0, and −1 gives 2. Highlight 2 with +1 wraps
  // to 0. With count 1 and highlight 0, the result equals the current one, so nullopt is returned.
  if (count <= 0 || delta == 0)
    return std::nullopt;
  int i;
  if (!highlight)
    i = delta > 0 ? 0 : count - 1;
  else {
    i = *highlight + delta;
    if (i < 0)
      i = count - 1;
    else if (i >= count)
      i = 0;
  }
  if (highlight && *highlight == i)
    return std::nullopt;
  return i;
}

namespace {
constexpr qint64 kVelocityWindowMs = 100;
}

void DragVelocity::start(double x, qint64 ms) {
  _samples.clear();
  _samples.append({x, ms});
}

void DragVelocity::move(double x, qint64 ms) {
  _samples.append({x, ms});
  // Samples older than the window are trimmed, but two are always kept so a lone late move still
  // has a partner.
  while (_samples.size() > 2 && _samples.front().ms < ms - kVelocityWindowMs)
    _samples.removeFirst();
}

double DragVelocity::velocity(qint64 nowMs) const {
  // Moves of the recent window count; a lone one is paired with the move before it (the
  // events came slowly, the hand did not). No recent move at all: the drag was held still.
  qsizetype first = -1;
  // Looks for the first sample inside [now − 100, now]; none means the drag was held still.
  for (qsizetype i = 0; i < _samples.size(); ++i) {
    if (_samples[i].ms >= nowMs - kVelocityWindowMs && _samples[i].ms <= nowMs) {
      first = i;
      break;
    }
  }
  if (first < 0)
    return 0;
  const qsizetype last = _samples.size() - 1;
  // Example: samples at (x 0, 0 ms) and (x 50, 400 ms) with now 420. Only the last is recent, so
  // it pairs with the first: 50·1000/400 = 125 px/s.
  if (first == last)
    first = std::max<qsizetype>(0, first - 1);
  const Sample &a = _samples[first];
  const Sample &b = _samples[last];
  // Equal timestamps give 0 rather than dividing by zero.
  if (b.ms <= a.ms)
    return 0;
  return (b.x - a.x) * 1000.0 / double(b.ms - a.ms);
}
