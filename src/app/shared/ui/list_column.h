#pragma once
// The content of a scroll area that fits its width: a column of cards or rows whose
// heights follow the width (wrapped titles). A plain widget's size hint measures every
// row again at the width the rows would like, beside the width they are given; each row
// keeps the height of one width only, so every new row added made all the others measure
// their text twice over. The column's size hint is its height at the width it has, so
// rows are asked at that one width and answer from what they measured before.

#include <QWidget>

class ListColumn : public QWidget {
  Q_OBJECT
public:
  explicit ListColumn(QWidget *parent = nullptr) : QWidget(parent) {}
  QSize sizeHint() const override;
};
