#pragma once
// The bar at the top of every screen: at the left a back arrow ("Back") or a close cross
// ("Close"), the title in the middle (centred when the theme says so, cut with an
// ellipsis when it does not fit), and the screen's actions at the right. Colours and the
// title's style come from the theme's title-bar style. The bar only reports the back or
// close press; the screen decides what leaving means.

#include "shared/ui/norvane_icons.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ElidedLabel;
class IconButton;

class TitleBar : public QWidget {
  Q_OBJECT
public:
  enum class Leading { back, close, none };

  explicit TitleBar(const QString &title = {}, Leading leading = Leading::back, QWidget *parent = nullptr);

  void setTitle(const QString &title);
  QString title() const;
  // The title label, or the widget put in its place.
  QWidget *titleWidget() const;
  // Puts a widget of the screen's own (a row with arrows beside the title) where the title
  // text stands; the bar takes it over.
  void setTitleWidget(QWidget *widget);

  void setLeading(Leading leading);
  Leading leading() const { return _leading; }
  // The back or close button (null with Leading::none).
  IconButton *leadingButton() const { return _leadingButton; }

  // Adds an icon button at the right end, after the actions already there.
  IconButton *addIconAction(NorvaneIcon icon, const QString &tooltip);
  // Adds any widget (a menu button, a help button) at the right end; the bar takes it over.
  void addActionWidget(QWidget *widget);
  QList<QWidget *> actionWidgets() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

Q_SIGNALS:
  void backClicked();
  void closeClicked();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;

private:
  void _restyle();
  void _place();

  Leading _leading = Leading::none;
  IconButton *_leadingButton = nullptr;
  ElidedLabel *_titleLabel = nullptr;
  QPointer<QWidget> _customTitle;
  QList<QPointer<QWidget>> _actions;
  QColor _background;
  bool _centerTitle = true;
};
