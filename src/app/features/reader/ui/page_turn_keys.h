#pragma once
// Left and Right page keys around a child view. Keys the child handles itself (a text
// field's arrows) never get here: only keys that the child lets pass reach this wrapper.

#include <QWidget>
#include <functional>

class PageTurnKeys : public QWidget {
  Q_OBJECT
public:
  // Takes the child into its layout. With autofocus the child asks for focus on showing.
  PageTurnKeys(QWidget *child, std::function<void()> onLeft, std::function<void()> onRight, bool autofocus,
               QWidget *parent = nullptr);
  void setActions(std::function<void()> onLeft, std::function<void()> onRight);
  QWidget *child() const { return _child; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QWidget *_child;
  std::function<void()> _onLeft, _onRight;
  bool _autofocus;
};
