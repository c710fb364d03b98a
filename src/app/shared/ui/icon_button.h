#pragma once
// A flat round button showing one icon of the app's set (norvane_icons.h): for title-bar
// actions, card actions and every other icon-only control. Its tooltip is also its
// accessible name, so a screen reader says what the icon means. It takes keyboard focus
// (the kit's focus ring marks it while the keyboard is in use), and
// Enter, Return and Space press it.

#include "shared/theme/norvane_theme.h"
#include "shared/ui/norvane_icons.h"

#include <QAbstractButton>

class IconButton : public QAbstractButton {
  Q_OBJECT
public:
  IconButton(NorvaneIcon icon, const QString &tooltip, QWidget *parent = nullptr);

  NorvaneIcon iconKind() const { return _icon; }
  void setIconKind(NorvaneIcon icon);
  // Sets the tooltip and the accessible name together.
  void setLabel(const QString &tooltip);
  QString label() const { return toolTip(); }
  // The icon's colour; an invalid colour (the default) takes the on-surface colour of the
  // theme the button is shown in. Disabled buttons draw it at 38 %.
  void setIconColor(const QColor &color);
  QColor iconColor() const { return _color; }
  // Side of the drawn icon (24 unless set); the button is 24 larger.
  void setIconPixelSize(int size);
  int iconPixelSize() const { return _iconSize; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool hitButton(const QPoint &pos) const override;

private:
  void _refreshTheme();

  NorvaneIcon _icon;
  QColor _color;
  int _iconSize = 24;
  NorvaneTheme _theme;
};
