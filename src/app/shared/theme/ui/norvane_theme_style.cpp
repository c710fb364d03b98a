#include "shared/theme/ui/norvane_theme_style.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <mutex>

static void initFontResources() { Q_INIT_RESOURCE(fonts); }

namespace {
const char *kThemeProperty = "norvaneThemeId";
const char *kAppLook = "\x01app";
} // namespace

namespace NorvaneStyle {

bool loadFonts() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    initFontResources();
    const char *files[] = {":/fonts/AtkinsonHyperlegible_400Regular.ttf",
                           ":/fonts/AtkinsonHyperlegible_400Regular_Italic.ttf",
                           ":/fonts/AtkinsonHyperlegible_700Bold.ttf",
                           ":/fonts/AtkinsonHyperlegible_700Bold_Italic.ttf"};
    for (const char *file : files) {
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
  });
  return loaded;
}

QFont font(const NorvaneTextStyle &style) {
  QFont f(style.family.isEmpty() ? NorvaneTheme::fontFamily() : style.family);
  f.setPixelSize(qMax(1, qRound(style.size)));
  f.setWeight(QFont::Weight(style.weight));
  f.setItalic(style.italic);
  return f;
}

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
  QColor disabled = s.onSurface;
  disabled.setAlphaF(0.38f);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

namespace {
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

QString styleSheet(const NorvaneTheme &theme) {
  const NorvaneColorScheme &s = theme.colorScheme;
  QString sheet;
  sheet += buttonRule(QStringLiteral("filled"), theme.filledButton, s.onSurface);
  sheet += buttonRule(QStringLiteral("outlined"), theme.outlinedButton, s.onSurface);
  sheet += QStringLiteral("QFrame[norvaneCard=\"true\"] { background: %1; border: none; border-radius: %2px; }\n")
               .arg(css(theme.card.color))
               .arg(theme.card.radius);
  sheet += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: transparent; color: %1;"
                          " border: none; border-bottom: %2px solid %3; selection-background-color: %4; }\n"
                          "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-bottom: %5px solid %6; }\n")
               .arg(css(s.onSurface))
               .arg(theme.field.borderWidth)
               .arg(css(theme.field.borderColor), css(s.primary))
               .arg(theme.field.focusedBorderWidth)
               .arg(css(theme.field.focusedBorderColor));
  sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
               .arg(css(s.inverseSurface), css(s.onInverseSurface));
  sheet += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
  QColor thumb = s.onSurface;
  thumb.setAlphaF(0.35f);
  sheet += QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 2px 0px; }\n"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }\n"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n")
               .arg(css(thumb));
  return sheet;
}

void apply(QWidget *root, const std::optional<QString> &themeId) {
  loadFonts();
  const NorvaneTheme theme = themeId ? NorvaneTheme::forId(themeId) : NorvaneTheme::dark();
  root->setProperty(kThemeProperty, themeId ? *themeId : QString::fromLatin1(kAppLook));
  root->setPalette(palette(theme));
  root->setAutoFillBackground(true);
  root->setFont(font(theme.textTheme.bodyMedium));
  root->setStyleSheet(styleSheet(theme));
}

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

QPushButton *filledButton(const QString &text, QWidget *parent) { return button("filled", text, parent); }
QPushButton *outlinedButton(const QString &text, QWidget *parent) { return button("outlined", text, parent); }

QString paragraphHtml(const QString &innerHtml, double lineHeight) {
  return QStringLiteral("<div style=\"line-height:%1%;\">%2</div>").arg(qRound(lineHeight * 100)).arg(innerHtml);
}

namespace {
// A label without a colour of its own takes the on-surface colour of the look it is shown
// in (a screen's style sheet stops palettes from reaching its children).
class SurfaceTextColor : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
      auto *w = static_cast<QWidget *>(watched);
      const QColor color = themeOf(w).colorScheme.onSurface;
      QPalette p = w->palette();
      if (p.color(QPalette::WindowText) != color) {
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        w->setPalette(p);
      }
    }
    return false;
  }
};
} // namespace

QLabel *label(const QString &text, const NorvaneTextStyle &style, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  if (!style.color.isValid())
    l->installEventFilter(new SurfaceTextColor(l));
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
