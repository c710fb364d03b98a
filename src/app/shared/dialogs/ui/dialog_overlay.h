#pragma once
// A modal layer drawn inside the screen's window: a dimmed backdrop that takes every
// click and key, with one panel (a centred dialog or a sheet at the bottom). Being part
// of the window keeps it in screenshots and lets a tap on the backdrop dismiss it.
// While it is up it holds the keyboard: Tab and Shift+Tab cycle inside the panel, nothing
// behind can take focus, Enter presses the focused button or else the default one.

#include "shared/ui/focus_hand.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <QAbstractButton>
class QVBoxLayout;

class DialogWaiter : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void done(int result);
};

class DialogOverlay : public QWidget {
  Q_OBJECT
public:
  enum class Place { center, bottom };
  // Result of a dismissal by a tap outside, Escape or the window going away.
  static constexpr int dismissed = -1;

  // screen: any widget of the window the layer covers. dismissible: a tap outside and
  // Escape close it.
  DialogOverlay(QWidget *screen, Place place, bool dismissible);
  ~DialogOverlay() override;

  QFrame *panel() const { return _panel; }
  QVBoxLayout *panelLayout() const { return _layout; }
  // Largest share of the window's height the panel may take (sheets: 0.7).
  void setMaxHeightFactor(double factor) { _maxHeightFactor = factor; }
  // Widest a centred panel may be (560 unless set).
  void setMaxWidth(int width) { _maxWidth = width; }
  // Whether Escape closes the layer (answers dismissed); as dismissible unless set.
  void setEscapeCloses(bool closes) { _escapeCloses = closes; }
  // The button Enter presses when the focus is on no button (a text field).
  void setDefaultButton(QAbstractButton *button) { _defaultButton = button; }
  // Widget that gets the keyboard focus when the layer opens (the layer itself if none).
  void setInitialFocus(QWidget *widget) { _initialFocus = widget; }

  // The layer only tells something (a message): assistive technology announces an alert.
  void setAlert();

  // Shows the layer and completes with the result passed to finish (or dismissed). The
  // answer arrives from the event loop, after the layer is gone.
  QCoro::Task<int> exec();
  void finish(int result);

  // The most recently opened layer that is still shown (tests drive dialogs with it).
  static DialogOverlay *top();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  bool focusNextPrevChild(bool next) override;

private:
  void _holdFocus(QWidget *now);
  QList<QWidget *> _focusChain() const;
  void _layoutPanel();
  void _answer(int result);
  // Gives the keyboard back once the layer is hidden.
  void _handFocusBack();
  void _blockBehind();
  void _unblockBehind();

  QFrame *_panel = nullptr;
  QVBoxLayout *_layout = nullptr;
  Place _place;
  bool _dismissible;
  bool _escapeCloses;
  bool _answered = false;
  double _maxHeightFactor = 0.9;
  int _maxWidth = 560;
  QPointer<DialogWaiter> _waiter;
  FocusMark _previousFocus; // where the keyboard was when the layer opened
  QPointer<QWidget> _initialFocus;
  QPointer<QWidget> _lastFocus;
  QPointer<QAbstractButton> _defaultButton;
  QList<QPointer<QWidget>> _blocked;
};
