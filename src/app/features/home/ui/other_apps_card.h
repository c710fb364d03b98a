#pragma once
// The full-width band that advertises the maker's other apps and opens their page.

#include "features/home/other_apps.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;

class OtherAppsCard : public QWidget {
  Q_OBJECT
public:
  using Loader = std::function<QCoro::Task<std::optional<OtherAppsListing>>()>;
  using TapAction = std::function<QCoro::Task<>()>;

  explicit OtherAppsCard(Loader loader = loadOtherApps, TapAction onTap = {}, QWidget *parent = nullptr);

  OtherAppsListing listing() const { return _listing; }
  QString sentence() const;

  // Where taps open pages; the default is the desktop's browser. Tests record instead.
  static void setUrlOpener(std::function<void(const QUrl &)> opener);

  // Runs the tap: onTap, then opens the listing's page. Completes when done.
  QCoro::Task<> tap();

Q_SIGNALS:
  // A fetch has answered (the card shows its result).
  void listingChanged();

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QCoro::Task<> _fetch();
  QRect _band() const;

  Loader _loader;
  TapAction _onTap;
  OtherAppsListing _listing = OtherAppsListing::fallback();
  quint64 _generation = 0;
  QLabel *_text = nullptr;
  bool _pressed = false;
};

// The robot mark of the card, drawn in color inside rect.
class QPainter;
void paintAndroidRobot(QPainter &painter, const QRectF &rect, const QColor &color);
