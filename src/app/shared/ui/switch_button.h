#pragma once
// The app's on/off switch: a track and a thumb in the theme's colours, with an optional
// label drawn beside it. Space, Enter and Return turn it; assistive technology sees a
// check box whose "Toggle" and "Press" actions turn it too. Screens listen to toggled(),
// which fires whatever turned it (a click, a key, an accessibility action or code).

#include <QAbstractButton>

class NorvaneSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit NorvaneSwitch(QWidget *parent = nullptr);
  explicit NorvaneSwitch(const QString &text, QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The track's place inside the widget.
  QRectF trackRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
  static constexpr int kTrackWidth = 48;
  static constexpr int kTrackHeight = 28;
  static constexpr int kGap = 12;
};
