#pragma once
// A brief notice at the bottom of a screen ("Saved", "Linked …"): a dark rounded strip
// with one text, shown for 4 s (NoticeTiming) on the app's Clock. A new notice replaces
// the one shown and starts the time again. It never takes focus or clicks.
//
//   showBriefNotice(screen, QStringLiteral("Saved"));

#include "shared/notice_timing.h"

#include <QTimer>
#include <QWidget>

class QLabel;

class BriefNotice : public QWidget {
  Q_OBJECT
public:
  // Lies over the bottom of screen; starts hidden.
  explicit BriefNotice(QWidget *screen);

  void showNotice(const QString &text);
  void hideNotice();
  // The text shown, empty when hidden.
  QString text() const;
  // Looks at the clock again: hides the notice once its time is over, else waits for the
  // rest. The notice's own timer calls it; tests that move a fixed clock call it too.
  void refresh();
  // How long a notice stays (4 s unless a test sets it).
  void setLength(std::chrono::milliseconds length);
  // The time the timer waits before it looks again (tests).
  std::optional<std::chrono::milliseconds> nextCheck() const;

Q_SIGNALS:
  void ended();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void _place();

  NoticeTiming _timing;
  QTimer _timer;
  QLabel *_label = nullptr;
  QColor _background;
};

// The notice of screen (made on first use) shows text.
BriefNotice *showBriefNotice(QWidget *screen, const QString &text);
