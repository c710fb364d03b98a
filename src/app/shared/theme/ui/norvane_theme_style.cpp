/*
 * Turns a NorvaneTheme into the widget layer: the registered font, a palette and one style sheet
 * that apply() sets on a screen root. apply() also stores the theme id, or a marker for the app's
 * own look, as a dynamic property; themeOf() walks up the parent chain to read it. Buttons, cards
 * and icon buttons pick up their rules through property selectors set by the factory functions.
 * Two application-wide helpers run beside this. KeyboardFocus filters every event to press buttons
 * on Enter and to place a ring around the focused control while the keyboard is in use.
 * ToneFollower and apply() recolour texts that carry a tone whenever they are shown, moved or
 * their screen changes look.
 */
#include "shared/theme/ui/norvane_theme_style.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>
#include <mutex>

// Stays at global scope because Q_INIT_RESOURCE declares the resource's init function and cannot
// be used inside a namespace.
static void initFontResources() {
  Q_INIT_RESOURCE(fonts);
}

namespace {
// Holds the theme id passed to apply() as-is, not resolved, or kAppLook when none was given.
const char *kThemeProperty = "norvaneThemeId";
// Stored instead of an id when apply() gets none; themeOf maps it back to NorvaneTheme::dark().
const char *kAppLook = "\x01app";
// Set by setOwnFocusMark; when it is true, _place shows no ring.
const char *kOwnFocusProperty = "norvaneOwnFocusMark";
// Holds the TextTone as an int; its presence alone makes a widget subject to retint.
const char *kToneProperty = "norvaneTextTone";
} // namespace

namespace NorvaneStyle {

// Runs the registration once per process, even across threads. Later calls return the recorded
// result. If only the bold or italic faces load, the result is false and no family is recorded.
bool loadFonts() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    initFontResources();
    const char *files[] = {
        ":/fonts/AtkinsonHyperlegible_400Regular.ttf", ":/fonts/AtkinsonHyperlegible_400Regular_Italic.ttf",
        ":/fonts/AtkinsonHyperlegible_700Bold.ttf", ":/fonts/AtkinsonHyperlegible_700Bold_Italic.ttf"};
    for (const char *file : files) {
      // A negative id means the face could not be registered; the remaining files are still tried.
      const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
      if (id < 0)
        continue;
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      // The regular face names the family every style uses.
      if (!families.isEmpty() && QByteArray(file).contains("400Regular.ttf")) {
        NorvaneTheme::setFontFamily(families.first());
        loaded = true;
      }
    }
    // Every text of the app, the system's own dialogs included, uses the font.
    if (loaded && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
      QFont appFont = QGuiApplication::font();
      appFont.setFamily(NorvaneTheme::fontFamily());
      QGuiApplication::setFont(appFont);
    }
  });
  return loaded;
}

QFont font(const NorvaneTextStyle &style) {
  // An empty family in the style means the family recorded by loadFonts.
  QFont f(style.family.isEmpty() ? NorvaneTheme::fontFamily() : style.family);
  // Sizes are rounded to whole pixels and kept at 1 or more, e.g. 0.4 becomes 1.
  f.setPixelSize(qMax(1, qRound(style.size)));
  f.setWeight(QFont::Weight(style.weight));
  f.setItalic(style.italic);
  return f;
}

// Alpha is written as the 0 to 255 integer, e.g. opaque red gives "rgba(255, 0, 0, 255)"; an
// invalid colour becomes transparent.
QString css(const QColor &color) {
  if (!color.isValid())
    return QStringLiteral("transparent");
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

QPalette palette(const NorvaneTheme &theme) {
  const NorvaneColorScheme &s = theme.colorScheme;
  QPalette p;
  p.setColor(QPalette::Window, theme.scaffoldBackground);
  p.setColor(QPalette::WindowText, s.onSurface);
  p.setColor(QPalette::Base, theme.scaffoldBackground);
  p.setColor(QPalette::AlternateBase, theme.card.color);
  p.setColor(QPalette::Text, s.onSurface);
  p.setColor(QPalette::PlaceholderText, theme.field.hintColor);
  p.setColor(QPalette::Button, theme.scaffoldBackground);
  p.setColor(QPalette::ButtonText, s.onSurface);
  p.setColor(QPalette::Highlight, s.primary);
  p.setColor(QPalette::HighlightedText, s.onPrimary);
  p.setColor(QPalette::ToolTipBase, s.inverseSurface);
  p.setColor(QPalette::ToolTipText, s.onInverseSurface);
  p.setColor(QPalette::Link, s.primary);
  p.setColor(QPalette::BrightText, s.error);
  // Disabled text in all three text roles is onSurface at 38% opacity, so it dims on any surface.
  QColor disabled = s.onSurface;
  disabled.setAlphaF(0.38f);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

namespace {
// With a background, pressed is that background darkened by the factor 112. Without one, pressed
// is the foreground at 12% opacity. Disabled buttons without a background also stay transparent.
QString buttonRule(const QString &kind, const NorvaneButtonStyle &b, const QColor &onSurface) {
  QColor pressed = b.background.isValid() ? b.background.darker(112) : b.foreground;
  if (!b.background.isValid())
    pressed.setAlphaF(0.12f);
  QColor disabledBg = onSurface, disabledFg = onSurface;
  disabledBg.setAlphaF(b.background.isValid() ? 0.12f : 0.0f);
  disabledFg.setAlphaF(0.38f);
  const QString border = b.borderColor.isValid()
                             ? QStringLiteral("%1px solid %2").arg(b.borderWidth).arg(css(b.borderColor))
                             : QStringLiteral("none");
  // arg with several strings fills the lowest unused markers in turn. The first call fills %1 to
  // %4, the next four fill %5 to %8, and the last fills %9, %10 and %11, so the markers can
  // repeat, as %1 and %4 do.
  return QStringLiteral("QPushButton[norvaneButton=\"%1\"] { background: %2; color: %3; border: %4;"
                        " border-radius: %5px; min-height: %6px; padding: 0px 24px;"
                        " font-size: %7px; font-weight: %8; }\n"
                        "QPushButton[norvaneButton=\"%1\"]:pressed { background: %9; }\n"
                        "QPushButton[norvaneButton=\"%1\"]:focus { border: %4; }\n"
                        "QPushButton[norvaneButton=\"%1\"]:disabled { background: %10; color: %11; }\n")
      .arg(kind, css(b.background), css(b.foreground), border)
      .arg(b.radius)
      .arg(b.minHeight)
      .arg(qRound(b.text.size))
      .arg(b.text.weight)
      .arg(css(pressed), css(disabledBg), css(disabledFg));
}
} // namespace

// Rules are joined in a fixed order into one sheet for a screen root. Widgets below the root match
// them through the properties norvaneButton, norvaneCard and norvaneIconButton.
QString styleSheet(const NorvaneTheme &theme) {
  const NorvaneColorScheme &s = theme.colorScheme;
  QString sheet;
  sheet += buttonRule(QStringLiteral("filled"), theme.filledButton, s.onSurface);
  sheet += buttonRule(QStringLiteral("outlined"), theme.outlinedButton, s.onSurface);
  sheet +=
      QStringLiteral("QFrame[norvaneCard=\"true\"] { background: %1; border: none; border-radius: %2px; }\n")
          .arg(css(theme.card.color))
          .arg(theme.card.radius);
  sheet += QStringLiteral(
               "QLineEdit, QPlainTextEdit, QTextEdit { background: transparent; color: %1;"
               " border: none; border-bottom: %2px solid %3; selection-background-color: %4; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-bottom: %5px solid %6; }\n")
               .arg(css(s.onSurface))
               .arg(theme.field.borderWidth)
               .arg(css(theme.field.borderColor), css(s.primary))
               .arg(theme.field.focusedBorderWidth)
               .arg(css(theme.field.focusedBorderColor));
  // Focus shows as the ring of installKeyboardFocus, never as the style's own frame.
  sheet += QStringLiteral("* { outline: none; }\n");
  // Hover and pressed are the tonal colour lightened by factors of 115 and 130, so pressing shows
  // more than hovering.
  const QColor tonal = tonalColor(theme);
  sheet += QStringLiteral("QPushButton[norvaneButton=\"tonal\"] { background: %1; color: %2; border: none;"
                          " border-radius: 12px; padding: 14px 20px; text-align: center; }\n"
                          "QPushButton[norvaneButton=\"tonal\"]:hover { background: %3; }\n"
                          "QPushButton[norvaneButton=\"tonal\"]:pressed { background: %4; }\n")
               .arg(css(tonal), css(s.onSurface), css(tonal.lighter(115)), css(tonal.lighter(130)));
  // The icon-button hover and pressed tint is onSurface at 10% opacity.
  QColor tint = s.onSurface;
  tint.setAlphaF(0.1f);
  sheet +=
      QStringLiteral("QToolButton[norvaneIconButton=\"true\"] { border: none; background: transparent; }\n"
                     "QToolButton[norvaneIconButton=\"true\"]:hover,"
                     " QToolButton[norvaneIconButton=\"true\"]:pressed { background: %1; }\n")
          .arg(css(tint));
  // Pop-up menus (the sort menu) are windows of their own, which the palette does not
  // reach: the sheet gives them the look's raised surface, not the desktop's light menu.
  QColor menuLine = s.onSurface;
  menuLine.setAlphaF(0.24f);
  QColor menuHover = s.onSurface;
  menuHover.setAlphaF(0.12f);
  sheet += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 6px 0px; }\n"
                          "QMenu::item { padding: 8px 24px 8px 32px; background: transparent; }\n"
                          "QMenu::item:selected { background: %4; }\n")
               .arg(css(raisedSurface(theme)), css(s.onSurface), css(menuLine), css(menuHover));
  sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
               .arg(css(s.inverseSurface), css(s.onInverseSurface));
  sheet += QStringLiteral(
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
  // The scrollbar thumb is onSurface at 35% opacity; the arrow buttons are collapsed to zero
  // height.
  QColor thumb = s.onSurface;
  thumb.setAlphaF(0.35f);
  sheet +=
      QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 2px 0px; }\n"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }\n"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n")
          .arg(css(thumb));
  return sheet;
}

namespace {
// Declared ahead because apply() recolours existing texts with it.
void retint(QWidget *w);
} // namespace

// Fonts and the focus filter are installed first; both calls do nothing after their first run. A
// null id gives the app's dark look, while any present id, even a blank one, goes through
// NorvaneTheme::forId.
void apply(QWidget *root, const std::optional<QString> &themeId) {
  loadFonts();
  installKeyboardFocus();
  const NorvaneTheme theme = themeId ? NorvaneTheme::forId(themeId) : NorvaneTheme::dark();
  root->setProperty(kThemeProperty, themeId ? *themeId : QString::fromLatin1(kAppLook));
  // A style sheet set over another puts back the palette saved with the first one: the old
  // sheet goes before the new look is put on, so a screen can change its look again.
  root->setStyleSheet(QString());
  root->setPalette(palette(theme));
  // Without this the root would not fill its area with the palette's Window colour.
  root->setAutoFillBackground(true);
  root->setFont(font(theme.textTheme.bodyMedium));
  // The sheet comes after palette and font so that its rules decide where both define a value.
  root->setStyleSheet(styleSheet(theme));
  // Texts already made take the new look's colours (a screen that learns its tale's
  // theme after it was built).
  for (QWidget *w : root->findChildren<QWidget *>())
    if (w->property(kToneProperty).isValid())
      retint(w);
}

// The search starts at screen itself. If no widget on that chain has a look, widget keeps whatever
// it had. Nothing is recoloured here.
void wearLookOf(QWidget *widget, const QWidget *screen) {
  for (const QWidget *w = screen; w; w = w->parentWidget()) {
    const QVariant v = w->property(kThemeProperty);
    if (v.isValid()) {
      widget->setProperty(kThemeProperty, v);
      return;
    }
  }
}

// The nearest widget that has the property decides, even one that is deeper than a themed screen
// root.
NorvaneTheme themeOf(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kThemeProperty);
    if (v.isValid()) {
      const QString id = v.toString();
      return id == QLatin1String(kAppLook) ? NorvaneTheme::dark() : NorvaneTheme::forId(id);
    }
  }
  return NorvaneTheme::dark();
}

namespace {
// Shared by filledButton and outlinedButton. The kind string is matched by the selectors that
// buttonRule writes.
QPushButton *button(const char *kind, const QString &text, QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  b->setProperty("norvaneButton", QString::fromLatin1(kind));
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setMinimumHeight(56);
  b->setCursor(Qt::PointingHandCursor);
  QFont f = b->font();
  f.setFamily(NorvaneTheme::fontFamily());
  f.setPixelSize(18);
  f.setWeight(QFont::Weight(600));
  b->setFont(f);
  return b;
}
} // namespace

QPushButton *filledButton(const QString &text, QWidget *parent) {
  return button("filled", text, parent);
}
QPushButton *outlinedButton(const QString &text, QWidget *parent) {
  return button("outlined", text, parent);
}

// Mixes 89% surface with 11% primary per channel at full opacity, e.g. a black surface and a
// primary of (1, 1, 0) give (0.11, 0.11, 0).
QColor raisedSurface(const NorvaneTheme &theme) {
  const QColor s = theme.colorScheme.surface, p = theme.colorScheme.primary;
  return QColor::fromRgbF(s.redF() * 0.89f + p.redF() * 0.11f, s.greenF() * 0.89f + p.greenF() * 0.11f,
                          s.blueF() * 0.89f + p.blueF() * 0.11f);
}

// Mixes 72% surface with 28% onSurface per channel, e.g. black and white give a grey of about 71
// out of 255.
QColor tonalColor(const NorvaneTheme &theme) {
  const QColor s = theme.colorScheme.surface, on = theme.colorScheme.onSurface;
  const float k = 0.28f;
  return QColor::fromRgbF(s.redF() * (1 - k) + on.redF() * k, s.greenF() * (1 - k) + on.greenF() * k,
                          s.blueF() * (1 - k) + on.blueF() * k);
}

QPushButton *tonalButton(const QIcon &icon, const QString &text, QWidget *parent) {
  // The style draws the icon flush against the label: the icon carries 12 of clear space
  // on its right.
  constexpr int side = 28, space = 12, scale = 2;
  // Drawn at twice the logical size: the pixmap is 80 by 56 pixels, with the icon in its left 56
  // by 56 and the rest clear.
  QPixmap padded(QSize(side + space, side) * scale);
  padded.fill(Qt::transparent);
  {
    QPainter p(&padded);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(0, 0, side * scale, side * scale), icon.pixmap(QSize(side, side) * scale));
  }
  // A ratio of 2 makes the 80 by 56 pixmap 40 by 28 logical units, matching the icon size set
  // below.
  padded.setDevicePixelRatio(scale);
  auto *b = new QPushButton(QIcon(padded), text, parent);
  b->setProperty("norvaneButton", QStringLiteral("tonal"));
  b->setIconSize(QSize(side + space, side));
  b->setMinimumHeight(64);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setCursor(Qt::PointingHandCursor);
  setFocusRadius(b, 12);
  return b;
}

// The icon takes three fifths of the side, e.g. 40 gives 24. A corner radius of half the side
// makes the button round.
QToolButton *iconButton(const QIcon &icon, const QString &tooltip, int side, QWidget *parent) {
  auto *b = new QToolButton(parent);
  b->setIcon(icon);
  b->setIconSize(QSize(side * 3 / 5, side * 3 / 5));
  b->setFixedSize(side, side);
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::StrongFocus);
  b->setCursor(Qt::PointingHandCursor);
  b->setProperty("norvaneIconButton", true);
  b->setStyleSheet(QStringLiteral("QToolButton { border-radius: %1px; }").arg(side / 2));
  return b;
}

void setOwnFocusMark(QWidget *widget) {
  widget->setProperty(kOwnFocusProperty, true);
}

void setFocusRadius(QWidget *widget, int radius) {
  widget->setProperty("norvaneFocusRadius", radius);
}

namespace {

// The ring drawn around the focused control, a child of its window above everything
// else there; mouse events pass through it.
class FocusRingWidget : public QWidget {
public:
  // The ring covers its whole window, so it must neither take focus nor catch clicks, and it
  // paints no background of its own.
  explicit FocusRingWidget(QWidget *window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("norvaneFocusRing"));
  }
  QRectF ring; // in this widget's coordinates
  QRect clip;  // in this widget's coordinates
  qreal radius = 12;
  QColor color;

protected:
  // Clipping to clip cuts the ring off at the edge of any scrolled view around the target.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(clip);
    p.setPen(QPen(color, kWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(ring, radius, radius);
  }

public:
  // The pen is centred on the path, so half of kWidth falls on each side of ring.
  static constexpr qreal kWidth = 2.5;
  static constexpr int kGap = 2;
};

// Installed as an application event filter, so it sees events for every object. _keyboard turns on
// at any key press and off at any mouse press; the ring shows only while it is on.
class KeyboardFocus : public QObject {
public:
  using QObject::QObject;

  QPointer<FocusRingWidget> ring;

  // Called for every focus change. The watched chain is rebuilt before placing, so moves and
  // resizes of the new target and its ancestors move the ring.
  void focusChanged(QWidget *now) {
    _target = now;
    if (_keyboard && now)
      _bringIntoView(now);
    _watch();
    _place();
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
    case QEvent::KeyPress: {
      auto *key = static_cast<QKeyEvent *>(event);
      if (!_keyboard) {
        _keyboard = true;
        _place();
      }
      // KeypadModifier is masked out so keypad Enter counts. Auto-repeat is ignored, so holding
      // the key clicks only once.
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      if (enter && mods == Qt::NoModifier && !key->isAutoRepeat()) {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && button->hasFocus() && button->isEnabled() &&
            (qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))) {
          // The event is consumed after animateClick, so the button does not also handle the key
          // itself.
          button->animateClick();
          return true;
        }
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (_keyboard) {
        _keyboard = false;
        _place();
      }
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::EnabledChange:
    // A screen that takes its look after the keyboard reached it: the ring takes the new
    // look's colour.
    case QEvent::PaletteChange:
      // Only events on the target or one of its ancestors move the ring.
      if (_watched.contains(watched))
        _place();
      break;
    default:
      break;
    }
    // Apart from the Enter press, every event goes on to its receiver.
    return false;
  }

private:
  // A control the keyboard reached inside a scrolled list (a card, a row) is scrolled into
  // sight, wherever the mouse left the list; every scrolled view around it does so.
  static void _bringIntoView(QWidget *now) {
    // Each enclosing scroll area whose content holds the control scrolls it into view with a
    // margin of 8.
    for (QWidget *w = now->parentWidget(); w; w = w->parentWidget())
      if (auto *area = qobject_cast<QScrollArea *>(w);
          area && area->widget() && area->widget()->isAncestorOf(now))
        area->ensureWidgetVisible(now, 8, 8);
  }

  // Empty when there is no target, so no later event moves the ring.
  void _watch() {
    _watched.clear();
    for (QWidget *w = _target; w; w = w->parentWidget())
      _watched.append(w);
  }

  // Checked in order: an explicit radius, then a button's themed radius, each plus the gap. A
  // near-square widget (sides within 4) gets a round ring: for a 40 by 40 button the ring is 45.5
  // high, so the radius is 22.75. Any other widget gets 14.
  static qreal _radiusFor(const QWidget *w, const QRectF &ring) {
    const QVariant own = w->property("norvaneFocusRadius");
    if (own.isValid())
      return own.toInt() + FocusRingWidget::kGap;
    if (w->property("norvaneButton").isValid())
      return themeOf(w).filledButton.radius + FocusRingWidget::kGap;
    if (qAbs(w->width() - w->height()) <= 4)
      return ring.height() / 2;
    return 12 + FocusRingWidget::kGap;
  }

  void _place() {
    QWidget *target = _target;
    // The ring is hidden for a missing or hidden target, a target that tab cannot reach, a window
    // itself, a DialogOverlay, or a widget that marks its own focus.
    const bool show = _keyboard && target && target->isVisible() && target->window() &&
                      target->window()->isVisible() && (target->focusPolicy() & Qt::TabFocus) &&
                      !target->inherits("DialogOverlay") && !target->isWindow() &&
                      !target->property(kOwnFocusProperty).toBool();
    if (!show) {
      if (ring)
        ring->hide();
      return;
    }
    QWidget *window = target->window();
    // A target in another window needs a new ring parented there. Deleting a null ring does
    // nothing.
    if (!ring || ring->parentWidget() != window) {
      delete ring.data();
      ring = new FocusRingWidget(window);
    }
    // Filling the whole window lets the ring use window coordinates, the same ones the target is
    // mapped into.
    ring->setGeometry(window->rect());
    // The ring's outer edge sits 4 outside the widget. Insetting by half the pen width keeps it
    // there: the rect grows by 2.75 on each side.
    const int out = FocusRingWidget::kGap + 2;
    QRect area(target->mapTo(window, QPoint(0, 0)), target->size());
    // A widget that draws its control inside a margin says so.
    const QVariant margins = target->property("norvaneFocusMargins");
    if (margins.canConvert<QMargins>())
      area = area.marginsRemoved(margins.value<QMargins>());
    QRect clip = window->rect();
    // Inside a scrolled view the ring stops at the view's edge.
    for (QWidget *w = target->parentWidget(); w && w != window; w = w->parentWidget())
      if (auto *view = qobject_cast<QAbstractScrollArea *>(w->parentWidget()); view && view->viewport() == w)
        clip &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    const qreal half = FocusRingWidget::kWidth / 2;
    ring->ring = QRectF(area).adjusted(-out + half, -out + half, out - half, out - half);
    // A control as wide as its view (a scrolled text) would lose the ring's sides to the
    // window's edge: the ring goes just inside it instead.
    bool inside = false;
    if (!QRectF(clip).contains(ring->ring)) {
      ring->ring = QRectF(area).adjusted(1 + half, 1 + half, -1 - half, -1 - half);
      inside = true;
    }
    ring->clip = clip;
    ring->radius = _radiusFor(target, ring->ring);
    const NorvaneTheme theme = themeOf(target);
    // Inside a control the ring lies on the control's own fill: on a filled button (the
    // primary colour) it takes the button's text colour, or it would not show at all.
    const bool filled = target->property("norvaneButton").toString() == QLatin1String("filled");
    ring->color = inside && filled ? theme.filledButton.foreground : theme.colorScheme.primary;
    // Raised on every placement so widgets added to the window later do not cover it.
    ring->raise();
    ring->show();
    ring->update();
  }

  // A QPointer, so a deleted target reads as null and hides the ring.
  QPointer<QWidget> _target;
  QList<QObject *> _watched;
  bool _keyboard = false;
};

// Becomes null again if the filter object is destroyed along with the application that owns it.
QPointer<KeyboardFocus> &keyboardFocus() {
  static QPointer<KeyboardFocus> focus;
  return focus;
}

} // namespace

// Nothing happens without a QApplication or when a filter already exists. The connection uses
// focus as its context, so it ends when focus is destroyed.
void installKeyboardFocus() {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app || keyboardFocus())
    return;
  auto *focus = new KeyboardFocus(app);
  keyboardFocus() = focus;
  app->installEventFilter(focus);
  QObject::connect(app, &QApplication::focusChanged, focus,
                   [focus](QWidget *, QWidget *now) { focus->focusChanged(now); });
}

QWidget *focusRing() {
  KeyboardFocus *focus = keyboardFocus();
  if (!focus || !focus->ring || !focus->ring->isVisible())
    return nullptr;
  return focus->ring;
}

// 1.5 gives "line-height:150%;". innerHtml is inserted unchanged, so the caller must escape any
// plain text in it.
QString paragraphHtml(const QString &innerHtml, double lineHeight) {
  return QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
      .arg(qRound(lineHeight * 100))
      .arg(innerHtml);
}

// The final return also covers values cast from an int that match no listed tone.
QColor toneColor(const NorvaneTheme &theme, TextTone tone) {
  switch (tone) {
  case TextTone::onSurface:
    break;
  case TextTone::muted:
    return theme.mutedOnSurface();
  case TextTone::faded: {
    QColor c = theme.colorScheme.onSurface;
    c.setAlphaF(0.7f);
    return c;
  }
  case TextTone::primary:
    return theme.colorScheme.primary;
  }
  return theme.colorScheme.onSurface;
}

namespace {
// Reads the tone and resolves it against the look found by themeOf at this moment, so the same
// widget follows whichever screen it is on.
void retint(QWidget *w) {
  const QVariant tone = w->property(kToneProperty);
  if (!tone.isValid())
    return;
  const NorvaneTheme theme = themeOf(w);
  const QColor color = toneColor(theme, TextTone(tone.toInt()));
  QPalette p = w->palette();
  if (qobject_cast<QAbstractSlider *>(w)) {
    // A slider: the travelled part and the handle in the primary colour, the rest of the
    // groove in the outline colour, so both stand out from the surface.
    p.setColor(QPalette::Highlight, theme.colorScheme.primary);
    p.setColor(QPalette::Button, theme.colorScheme.primary);
    p.setColor(QPalette::Window, theme.colorScheme.outline);
    p.setColor(QPalette::Dark, theme.colorScheme.outline);
  }
  // When nothing would change, the palette is not set again, which spares a needless palette
  // change event.
  if (p == w->palette() && p.color(QPalette::WindowText) == color && p.color(QPalette::ButtonText) == color)
    return;
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);
  w->setPalette(p);
}

// A text with a tone takes its colour from the look it is shown in (a screen's style sheet
// stops palettes from reaching its children).
class ToneFollower : public QObject {
public:
  using QObject::QObject;
  // Recolours on show and on reparenting, when the widget may have moved under another look.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
      retint(static_cast<QWidget *>(watched));
    return false;
  }
};
} // namespace

// Only the first call installs a follower, which is parented to the widget so it goes with it;
// later calls just replace the tone.
void setTextTone(QWidget *widget, TextTone tone) {
  const bool first = !widget->property(kToneProperty).isValid();
  widget->setProperty(kToneProperty, int(tone));
  if (first)
    widget->installEventFilter(new ToneFollower(widget));
  retint(widget);
}

QLabel *label(const QString &text, const NorvaneTextStyle &style, TextTone tone, QWidget *parent) {
  // Passing an invalid colour sends the inner overload down its tone path; the tone given here
  // then replaces its onSurface tone.
  QLabel *l = label(text, style.withColor(QColor()), parent);
  setTextTone(l, tone);
  return l;
}

// With no colour in the style the label follows the onSurface tone. With a colour, that colour is
// fixed in the label's palette and no tone is set.
QLabel *label(const QString &text, const NorvaneTextStyle &style, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  if (!style.color.isValid())
    setTextTone(l, TextTone::onSurface);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setFont(font(style));
  if (style.color.isValid()) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, style.color);
    p.setColor(QPalette::Text, style.color);
    l->setPalette(p);
  }
  return l;
}

} // namespace NorvaneStyle
