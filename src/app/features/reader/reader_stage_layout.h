#pragma once
// Where everything on the page stage goes, as rectangles in the stage's own coordinates.
// The input is the window size the stage lays itself out as (a scaled preview lays out at
// the full window size and is drawn smaller): landscape and the small-screen rules depend
// on it. System insets are 0 and the text scaler is 1 on the desktop.

#include "features/reader/choice_buttons.h"
#include "features/tale/picture_line.h"
#include "features/tale/tale.h"
#include "shared/text/text_measurer.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <algorithm>
#include <optional>

namespace StageMetrics {
constexpr double kArrowSize = 40;
constexpr double kArrowEdge = 12;
constexpr double kCloseButton = 48;
constexpr double kCloseTop = 4;
constexpr double kCloseRight = 12;
constexpr double kReplayIcon = 56;
constexpr double kPlayIcon = 72;
constexpr double kColumnEdge = 12; // a sideways column's distance from the screen edge
constexpr double kNudge = 40;
constexpr double kSmallScreen = 600; // shortest side below this counts as small
} // namespace StageMetrics

// The screen the stage is laid out for.
struct StageScreen {
  QSizeF size;
  bool landscape() const { return size.width() > size.height(); }
  double shortestSide() const { return std::min(size.width(), size.height()); }
};

// One column of choice buttons placed on the stage.
struct StageChoiceColumn {
  ChoiceButtonGroup group;
  ChoiceButtonGroup::Layout layout;
  QRectF viewport;    // visible area of the column
  double buttonX = 0; // left of the buttons inside the viewport
  int firstIndex = 0; // index of its first button among the offered choices

  // A button's rectangle on the stage for a scroll offset (clipped by the viewport).
  QRectF buttonRect(int i, double scroll = 0) const;
  double maxScroll() const { return std::max(0.0, layout.contentHeight - viewport.height()); }
};

struct StageLayoutInput {
  StageScreen screen;
  TaleScene scene;
  std::optional<QSizeF> mediaSize; // picture or video size when known
  bool hasVisual = false;          // a picture or video is drawn under the words
  bool chrome = true;
  bool showBack = false;
  bool showNext = false;
  bool showClose = false;
  int highlight = -1;
  NorvaneTextStyle bodyLarge; // the large body style of the stage's theme
  QColor highlightColor;
};

struct ReaderStageLayout {
  enum class Kind { Upright, Overlay, Column };
  Kind kind = Kind::Overlay;
  QRectF stage;
  QRectF pictureLayer;
  QRectF mediaRect; // where the picture or frame is drawn (covers the layer on text pages)
  bool veil = false;
  std::optional<QRectF> wordsBox;   // a text page's words
  std::optional<PictureLine> line;  // a media page's band, in the layer's coordinates
  QList<StageChoiceColumn> columns; // the one or right column first, then the left
  QRectF gestureRect;               // takes taps and horizontal drags
  bool chromeShown = false;
  std::optional<QRectF> closeRect, backArrow, nextArrow;
  QPointF centreIcon; // centre of the replay and play icons
};

ReaderStageLayout layOutReaderStage(const StageLayoutInput &in, const TextMeasurer &measurer);

// The highlight border colour: secondary, unless it is too close to the button colour.
QColor stageHighlightColor(const NorvaneColorScheme &scheme);

// Offered choices split into the one or right column and the left column.
struct StageColumns {
  QList<TaleChoice> right, left;
};
StageColumns splitStageColumns(const QList<TaleChoice> &offered, bool landscape);

double _choiceNudge(const StageScreen &screen, int count, double height);
double _choiceClearance(const StageScreen &screen, const TextMeasurer &measurer,
                        const NorvaneTextStyle &style, const QList<TaleChoice> &choices);
double _arrowY(const StageScreen &screen, const QList<double> &tops, double height);
QList<double> _uprightChoiceTops(int count, const QSizeF &media, const QSizeF &stage);
// The media size fitted inside a box, proportions kept, as large as fits.
QSizeF fittedSize(const QSizeF &media, const QSizeF &box);

// ---- Input ----

enum class StageTap { Back, Next, Middle, None };
// A tap-up at x on an area of width w: thirds, the borders count as the middle. Back and
// next taps without their callback do nothing.
StageTap classifyTap(double x, double width, bool hasBack, bool hasNext);
// The end of a horizontal drag at v px/s (positive to the right): a swipe left goes on.
StageTap classifySwipe(double velocity, bool hasBack, bool hasNext);
// The keyboard highlight after Tab (+1) or Shift+Tab (-1), wrapping; none when nothing moves.
std::optional<int> moveChoice(int count, std::optional<int> highlight, int delta);

// Qt reports no drag velocity: estimate it from the moves of the last ~100 ms.
class DragVelocity {
public:
  void start(double x, qint64 ms);
  void move(double x, qint64 ms);
  // Pixels per second over the recent window; 0 with too little to go on.
  double velocity(qint64 nowMs) const;

private:
  struct Sample {
    double x;
    qint64 ms;
  };
  QList<Sample> _samples;
};
