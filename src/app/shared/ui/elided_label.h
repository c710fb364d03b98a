#pragma once
// One line of text cut with an ellipsis to the width it is given: titles and names that
// come from tale files, which may be megabytes long or hold line breaks. Only the head of
// the text that a line can ever show is measured, so any length lays out at once.

#include <QColor>
#include <QWidget>

class ElidedLabel : public QWidget {
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget *parent = nullptr);

  void setText(const QString &text);
  QString text() const { return _text; }
  // What is drawn at the current width (tests and screenshots).
  QString shownText() const;
  // The colour of the text; invalid takes the on-surface colour of the theme.
  void setColor(const QColor &color);
  void setAlignment(Qt::Alignment alignment);
  // Width the whole line would need (bounded by what a line can show).
  int naturalWidth() const { return _naturalWidth; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void _measure();

  QString _text;
  QString _head; // the one-line head of _text, ending in "…" when cut
  QString _elided;
  int _elidedFor = -1;
  int _naturalWidth = 0;
  QColor _color;
  Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
