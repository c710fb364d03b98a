// Every screen the app shows, and every dialog they open, under every tale theme as the
// device's default look (the lists, Settings and a new tale wear it; home and help wear
// the app's own look), grabbed once each on the app root as the program builds it: every
// shown text and icon stands out from what is drawn behind it (4.5:1 for body text, 3:1
// for large text and icons), and the focus ring from the surface it lies on (3:1). Where
// the app's own colour rules fall short, the exception below says so in their words, and
// the check lists every exception it applied; nothing else is excepted.

#include "support/contrast.h"
#include "support/screen_tour.h"

#include "shared/theme/norvane_themes.h"
#include "shared/ui/icon_button.h"

#include <QLabel>
#include <QTest>

namespace {

struct Exception {
  const char *screen;     // the stop's name, or "*"
  const char *objectName; // the widget's object name
  const char *why;        // the colour rule that sets it
};

// Colours set by the app's own rules that fall short of the ratios on some looks, each
// with the rule's own words.
const Exception kExceptions[] = {
    {"tale editor", "SaveTitleButton",
     "the title's check mark: \"its icon has the primary colour when dirty and the on-surface colour at "
     "45 % opacity when not\""},
    {"paths", "pathEnds",
     "a path's last step: \"then \"Ends here\" in the large body style in the primary colour\""},
    {"tale overview", "kindWord", "a visited page's kind: \"shows one word in the primary colour\""},
};

const Exception *excepted(const QString &screen, const QWidget *w) {
  for (const Exception &e : kExceptions)
    if ((QLatin1String(e.screen) == QLatin1String("*") || screen == QLatin1String(e.screen)) &&
        w->objectName() == QLatin1String(e.objectName))
      return &e;
  return nullptr;
}

bool isLarge(const QFont &font) {
  const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
  return px >= 24 || (font.weight() >= QFont::Bold && px >= 18.66);
}

// Whether the widget can be seen: shown, inside the window, and not under a dialog layer
// that is not its own.
bool seen(QWidget *w, QWidget *window) {
  if (!w->isVisible() || w->width() < 2 || w->height() < 2)
    return false;
  const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
  if (!window->rect().intersects(place))
    return false;
  // Clipped away by a scrolled view.
  for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).intersects(place))
      return false;
  if (DialogOverlay *layer = DialogOverlay::top(); layer && !layer->isAncestorOf(w))
    return false;
  return true;
}

} // namespace

class TestContrastCheck : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // The exceptions, each with the rule that sets its colour; the measured shortfalls under
  // them follow in each theme's lines.
  void initTestCase() {
    for (const Exception &e : kExceptions)
      qInfo().noquote() << QStringLiteral("contrast exception on %1, %2: %3")
                               .arg(QLatin1String(e.screen), QLatin1String(e.objectName),
                                    QString::fromUtf8(e.why));
  }

  void everyTextStandsOut_data() {
    QTest::addColumn<QString>("theme");
    for (const TaleThemeDef &theme : allTaleThemes())
      QTest::newRow(qPrintable(theme.id)) << theme.id;
  }
  void everyTextStandsOut() {
    QFETCH(QString, theme);
    ScreenTour tour(QSize(1280, 720), theme);
    QVERIFY(tour.isReady());
    QStringList problems;
    QStringList exceptions;
    int measured = 0;
    const auto look = [&](const QString &name, QWidget *screen) {
      QWidget *window = tour.app();
      const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const qreal scale = image.width() / qreal(window->width());
      const auto areaOf = [&](QWidget *w) {
        const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
        return QRect(QPoint(int(place.x() * scale), int(place.y() * scale)), place.size() * scale);
      };
      const auto check = [&](QWidget *w, const QColor &ink, double needed, const QString &what) {
        const QColor back = Contrast::behind(image, areaOf(w));
        const double r = Contrast::ratio(Contrast::over(ink, back), back);
        ++measured;
        if (r + 1e-6 >= needed)
          return;
        const QString line = QStringLiteral("%1: %2 %3 \"%4\": %5 on %6 is %7:1 (needs %8:1)")
                                 .arg(name, what, w->objectName(), w->accessibleName())
                                 .arg(ink.name(QColor::HexArgb), back.name())
                                 .arg(r, 0, 'f', 2)
                                 .arg(needed);
        if (const Exception *e = excepted(name, w))
          exceptions << line + QStringLiteral(" — excepted: ") + QString::fromUtf8(e->why);
        else
          problems << line;
      };
      for (QLabel *label : screen->window()->findChildren<QLabel *>()) {
        if (label->text().trimmed().isEmpty() || !seen(label, window) || !label->isEnabled())
          continue;
        if (!screen->isAncestorOf(label) &&
            !(DialogOverlay::top() && DialogOverlay::top()->isAncestorOf(label)))
          continue;
        const QColor ink = label->palette().color(label->foregroundRole());
        check(label, ink, isLarge(label->font()) ? 3.0 : 4.5, QStringLiteral("text"));
      }
      for (IconButton *icon : screen->findChildren<IconButton *>()) {
        if (!seen(icon, window) || !icon->isEnabled())
          continue;
        const QColor ink = icon->iconColor().isValid() ? icon->iconColor()
                                                       : NorvaneStyle::themeOf(icon).colorScheme.onSurface;
        check(icon, ink, 3.0, QStringLiteral("icon"));
      }
      // The focus ring is drawn in the primary colour round the control, on the surface (a
      // dialog's raised panel inside a dialog).
      const NorvaneTheme colours = NorvaneStyle::themeOf(screen);
      const bool dialog = qobject_cast<DialogOverlay *>(screen) != nullptr;
      const QColor surface = dialog ? NorvaneStyle::raisedSurface(colours) : colours.scaffoldBackground;
      const double ring = Contrast::ratio(colours.colorScheme.primary, surface);
      if (ring < 3.0)
        problems << QStringLiteral("%1: the focus ring (%2 on %3) is %4:1")
                        .arg(name, colours.colorScheme.primary.name(), surface.name())
                        .arg(ring, 0, 'f', 2);
    };
    tour.walk(look, look);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(measured > 40);
    QVERIFY(tour.dialogs().size() >= 12);
    qInfo().noquote() << "dialogs measured:" << tour.dialogs().join(QStringLiteral(", "));
    for (const QString &line : std::as_const(exceptions))
      qInfo().noquote() << line;
    QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(TestContrastCheck)
#include "test_contrast_check.moc"
