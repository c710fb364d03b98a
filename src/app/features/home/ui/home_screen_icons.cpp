/*
 * Each HomeIcons function wraps one NorvaneIcon and colour in a QIcon whose engine draws nothing
 * until a button asks for a pixmap, then paints it through NorvaneIcons::paint at exactly the
 * requested size and keeps it in a per-engine cache keyed by that size. Mode and state are passed
 * along but do not change the drawing, so one cached pixmap per size serves them all.
 */
#include "features/home/ui/home_screen_icons.h"

#include "shared/ui/norvane_icons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace {

// Draws the icon only when a button first asks for it, at the size and pixel density it
// asks for: the home screen shows before anything is drawn for densities the screen
// does not have.
class DrawnIconEngine : public QIconEngine {
public:
  DrawnIconEngine(NorvaneIcon icon, const QColor &color, int size)
      : _icon(icon), _color(color), _size(size) {}

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
    NorvaneIcons::paint(*painter, _icon, rect, _color);
  }

  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    // An empty request, such as 0×0, gets a null pixmap and nothing is cached.
    if (size.isEmpty())
      return {};
    // Packs width into the high 32 bits and height into the low ones, so every size has its own
    // key: 48×32 gives (48 << 32) | 32.
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    auto kept = _drawn.constFind(key);
    if (kept != _drawn.cend())
      return *kept;
    QPixmap drawn(size);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    paint(&painter, QRect(QPoint(), size), mode, state);
    painter.end();
    _drawn.insert(key, drawn);
    return drawn;
  }

  // Reports the requested size as the size it will deliver, so Qt uses the drawn pixmap as it is
  // instead of scaling a nominal one.
  QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

  // Only the size given at creation is advertised; any other size is still drawn on demand by
  // pixmap().
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(_size, _size)}; }

  // The copy carries over the colour, the size and every pixmap already cached.
  QIconEngine *clone() const override { return new DrawnIconEngine(*this); }

  QString key() const override { return QStringLiteral("DrawnIconEngine"); }

private:
  NorvaneIcon _icon;
  QColor _color;
  int _size;
  QHash<quint64, QPixmap> _drawn;
};

QIcon drawn(NorvaneIcon icon, const QColor &color, int size) {
  return QIcon(new DrawnIconEngine(icon, color, size));
}

} // namespace

namespace HomeIcons {

QIcon creator(const QColor &color, int size) {
  return drawn(NorvaneIcon::creator, color, size);
}

QIcon reader(const QColor &color, int size) {
  return drawn(NorvaneIcon::reader, color, size);
}

QIcon info(const QColor &color, int size) {
  return drawn(NorvaneIcon::info, color, size);
}

QIcon settings(const QColor &color, int size) {
  return drawn(NorvaneIcon::settings, color, size);
}

} // namespace HomeIcons
