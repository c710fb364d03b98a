#pragma once
// The drawing plan of a tale's flowchart: one box per page in ranks by distance from the
// first page, one routed line per way on, and a label chip beside every way with words.
// Pure: it measures text through a TextMeasurer and draws nothing.

#include "features/tale/tale.h"
#include "shared/text/text_measurer.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <optional>

struct TaleFlowNode {
  int number = 0; // 1-based position of the page in the tale
  QString id{};   // the page's id, for whoever opens the page from its box
  QString text{}; // the page's words, trimmed
  QString label{};
  bool isEnd = false; // the page has no way on
  QRectF rect{};

  bool operator==(const TaleFlowNode &) const = default;
};

struct TaleFlowEdge {
  int fromNumber = 0;
  int toNumber = 0;
  std::optional<QString> label{}; // trimmed button words; none for a plain next page
  bool isBack = false;            // a self loop, or a way to a lower rank
  QList<QPointF> points{};        // the arrow head sits at the last point
  double labelWidth = 0;
  double labelHeight = 0;
  std::optional<QPointF> labelAt{}; // top-left of the label text

  bool operator==(const TaleFlowEdge &) const = default;
};

struct TaleFlowLayout {
  QList<TaleFlowNode> nodes{};
  QList<TaleFlowEdge> edges{};
  QSizeF size{0, 0}; // margins included

  bool operator==(const TaleFlowLayout &) const = default;
};

// Box sizes the drawing and the layout share.
inline constexpr double taleFlowBoxWidth = 156;
inline constexpr double taleFlowTextWidth = 140;
inline constexpr double taleFlowBoxPadding = 8;
inline constexpr double taleFlowTitleGap = 4;
inline constexpr int taleFlowWordsLines = 2;

// Styles the box title and words are measured and drawn in, from the box style.
NorvaneTextStyle taleFlowTitleStyle(const NorvaneTextStyle &boxStyle);
NorvaneTextStyle taleFlowWordsStyle(const NorvaneTextStyle &boxStyle);

// Where the time of one layout went, in milliseconds, for whoever measures it.
struct TaleFlowStageTimes {
  double boxes = 0;     // ranks, text measuring and box placement
  double routes = 0;    // one line per way
  double crossings = 0; // hops where lines cross
  double labels = 0;    // a chip beside every way with words
  double spreading = 0; // lines moved apart where chips overlap
  double finish = 0;    // the plan and its shift into place
};

// vertical: ranks are rows from top to bottom; otherwise columns from left to right.
TaleFlowLayout layoutTaleFlow(const Tale &tale, const NorvaneTextStyle &labelStyle,
                              const NorvaneTextStyle &boxStyle, double textScaler, bool vertical,
                              const TextMeasurer &measurer, TaleFlowStageTimes *times = nullptr);

// Every run of decimal digits in the notes, read as a page number.
QSet<int> markedPagesIn(const QStringList &notes);

// Index of the node whose box contains the point, testing the last drawn first.
std::optional<qsizetype> taleFlowNodeAt(const TaleFlowLayout &layout, QPointF point);
