#pragma once
// The dialog shown while work runs that the user must wait for ("Opening the tale…",
// "Getting the tale…", "Sending…"): a spinner beside a text, and an optional bar for a
// known share done. The user cannot dismiss it: Escape and a tap outside do nothing. The
// dialog lives as long as this handle, so it closes on every way out of the work, errors
// included:
//
//   ProgressDialog progress(screen, QStringLiteral("Sending…"));
//   auto drawn = nextFrameDrawn(screen);
//   co_await std::move(drawn);
//   ...
//   progress.close();

#include <QPointer>
#include <QString>
#include <optional>

class DialogOverlay;
class QLabel;
class QWidget;
class ProgressBarLine;

class ProgressDialog {
public:
  // Opens at once over the window of screen. withBar adds the bar for a known share done,
  // starting at 0.
  ProgressDialog(QWidget *screen, const QString &text, bool withBar = false);
  ~ProgressDialog();
  ProgressDialog(const ProgressDialog &) = delete;
  ProgressDialog &operator=(const ProgressDialog &) = delete;

  void setText(const QString &text);
  // Share done, 0 to 1 (only with the bar).
  void setValue(double value);
  // The share the bar shows; none without a bar.
  std::optional<double> value() const;
  void close();
  // False once closed, or when its window went away.
  bool isOpen() const;
  // The layer itself (tests and screenshots).
  DialogOverlay *layer() const { return _layer; }

private:
  QPointer<DialogOverlay> _layer;
  QPointer<QLabel> _text;
  QPointer<ProgressBarLine> _bar;
};
