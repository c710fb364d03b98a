/*
 * Help texts are shown in three ways. helpBodyText turns a catalog body into a rich-text label.
 * HelpInfoButton paints its own icon and opens showControlHelpSheet for its topic id; that sheet's
 * "See all help" button leads to openAppHelpScreen. AppHelpScreen lists every section in a centred
 * column and records each section's heading by id. On its first show it takes keyboard focus,
 * fetches the version if no label was given, and after one event-loop turn scrolls to the
 * requested heading, emitting scrolled when done.
 */
#include "features/home/ui/app_help_ui.h"

#include "features/home/program_version.h"
#include "features/home/ui/other_apps_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/fit_scroll_area.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/title_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Read here rather than handed down a road: a process fact set once at start, as the locale is.
QCoro::Task<QString> askProgramVersion() {
  // Wraps the synchronous programVersion so it matches the VersionLookup type used as the default
  // lookup.
  co_return programVersion();
}

QString bodyHtml(const QString &text) {
  QString html;
  for (const HelpBodyRun &run : helpBodyRuns(text)) {
    // Escaping comes before any tag is added, so text such as "a < b" appears literally. For
    // example, a bold run "a < b\nc" becomes a 700-weight span holding "a &lt; b<br>c".
    QString escaped = run.text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    html += run.bold
                ? QStringLiteral("<span style=\"font-weight:700;\">") + escaped + QStringLiteral("</span>")
                : escaped;
  }
  return html;
}

NorvaneTextStyle withFamily(NorvaneTextStyle s) {
  // Only the font family is replaced; size, weight and colour stay as given.
  s.family = NorvaneTheme::fontFamily();
  return s;
}

} // namespace

QLabel *helpBodyText(const QString &text, const NorvaneTextStyle &base, double lineHeight, QWidget *parent) {
  QLabel *label = NorvaneStyle::label(QString(), base, parent);
  // Rich text is needed for the spans and line breaks; the body can be selected with the mouse
  // only.
  label->setTextFormat(Qt::RichText);
  label->setText(NorvaneStyle::paragraphHtml(bodyHtml(text), lineHeight));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setObjectName(QStringLiteral("helpBody"));
  return label;
}

QCoro::Task<> showControlHelpSheet(QWidget *screen, QString id) {
  const std::optional<AppHelpSection> entry = appHelpById(id);
  // An unknown id or a null screen returns at once without showing anything.
  if (!entry || !screen)
    co_return;
  // Guards the screen across the await: the help screen is opened only if the screen still exists
  // when the sheet closes.
  QPointer<QWidget> from(screen);
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::bottom, true);
  layer->setMaxHeightFactor(0.7);
  layer->setAccessibleName(entry->title);
  QVBoxLayout *box = layer->panelLayout();

  auto *scroll = new FitScrollArea;
  scroll->setAccessibleName(entry->title);
  auto *content = new QWidget;
  auto *text = new QVBoxLayout(content);
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(0);
  QLabel *title = NorvaneStyle::label(
      entry->title,
      withFamily(theme.textTheme.titleLarge).withWeight(600).withColor(theme.colorScheme.onSurface));
  title->setObjectName(QStringLiteral("helpTitle"));
  AccessibleRoles::markHeading(title);
  text->addWidget(title);
  text->addSpacing(12);
  text->addWidget(
      helpBodyText(entry->body, theme.textTheme.bodyLarge.withColor(theme.colorScheme.onSurface), 1.35));
  scroll->setWidget(content);
  // Stretch 1 lets the scroll area take the remaining height, while both buttons stay visible
  // below it.
  box->addWidget(scroll, 1);
  box->addSpacing(20);
  QPushButton *all = NorvaneStyle::filledButton(QStringLiteral("See all help"));
  box->addWidget(all);
  box->addSpacing(12);
  QPushButton *close = NorvaneStyle::filledButton(QStringLiteral("Close"));
  box->addWidget(close);

  // These are the codes passed to finish and returned by exec; only seeAll leads on to the full
  // help screen.
  enum { closed = 0, seeAll = 1 };
  // The click handlers check the guard before calling finish on the layer.
  QPointer<DialogOverlay> guard(layer);
  QObject::connect(all, &QPushButton::clicked, layer, [guard] {
    if (guard)
      guard->finish(seeAll);
  });
  QObject::connect(close, &QPushButton::clicked, layer, [guard] {
    if (guard)
      guard->finish(closed);
  });
  // Close gets both the initial focus and the default role, so Enter dismisses the sheet rather
  // than leaving the screen.
  layer->setInitialFocus(close);
  layer->setDefaultButton(close);
  const int answer = co_await layer->exec();
  if (answer == seeAll && from)
    openAppHelpScreen(from, entry->id);
}

void openAppHelpScreen(QWidget *screen, std::optional<QString> scrollToId, QString versionLabel) {
  auto *help = new AppHelpScreen(versionLabel, scrollToId);
  // Inside a page stack the help screen is pushed onto the stack; otherwise it becomes a window
  // that frees itself on close, sized like the caller's window when there is one.
  if (PageStack *stack = PageStack::of(screen)) {
    stack->push(help);
    return;
  }
  // Outside a page stack (tools): a window of its own.
  help->setAttribute(Qt::WA_DeleteOnClose);
  if (screen && screen->window())
    help->resize(screen->window()->size());
  help->show();
}

HelpInfoButton::HelpInfoButton(QString helpId, QWidget *parent)
    : QToolButton(parent), _helpId(std::move(helpId)) {
  setToolTip(QStringLiteral("Help"));
  setMinimumSize(32, 32);
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  // Several help buttons share a screen: each is named by its topic.
  const std::optional<AppHelpSection> entry = appHelpById(_helpId);
  // For example, "Help: " followed by the entry's title; an id not in the catalog gives plain
  // "Help".
  setAccessibleName(entry ? QStringLiteral("Help: ") + entry->title : QStringLiteral("Help"));
  connect(this, &QToolButton::clicked, this, [this] { showControlHelpSheet(this, _helpId); });
}

void HelpInfoButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor color = NorvaneStyle::themeOf(this).mutedOnSurface();
  // A 10%-alpha halo is drawn behind the icon while the button is pressed or hovered.
  if (isDown() || underMouse()) {
    QColor h = color;
    h.setAlphaF(0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(h);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  color.setAlphaF(0.8f);
  // An "i" in a circle outline, 20 across, centred.
  const QRectF icon(QRectF(rect()).center() - QPointF(10, 10), QSizeF(20, 20));
  p.setPen(QPen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(icon.adjusted(2, 2, -2, -2));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRect(QRectF(icon.center().x() - 0.9, icon.center().y() - 1.5, 1.8, 6.5));
  p.drawEllipse(QPointF(icon.center().x(), icon.center().y() - 4.2), 1.1, 1.1);
}

AppHelpScreen::AppHelpScreen(QString versionLabel, std::optional<QString> scrollToId,
                             VersionLookup versionLookup, QWidget *parent)
    : QWidget(parent), _versionLabel(std::move(versionLabel)), _scrollToId(std::move(scrollToId)),
      _versionLookup(versionLookup ? std::move(versionLookup) : VersionLookup(askProgramVersion)) {
  NorvaneStyle::apply(this, std::nullopt);
  // The screen is built in the dark theme, whatever theme the caller uses.
  const NorvaneTheme theme = NorvaneTheme::dark();

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto *bar = new TitleBar(QStringLiteral("About Norvane Varev"), TitleBar::Leading::back, this);
  bar->leadingButton()->setObjectName(QStringLiteral("backButton"));
  bar->titleWidget()->setObjectName(QStringLiteral("screenTitle"));
  connect(bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  outer->addWidget(bar);

  _scroll = new KeyScrollArea(this);
  _scroll->setAccessibleName(QStringLiteral("About Norvane Varev"));
  // The keys scroll the text as soon as the screen opens: the view has the keyboard.
  _scroll->setFocusPolicy(Qt::StrongFocus);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget;
  auto *list = new QVBoxLayout(content);
  list->setContentsMargins(20, 12, 20, 16);
  list->setSpacing(0);

  const NorvaneTextStyle heading =
      withFamily(theme.textTheme.headlineSmall).withWeight(600).withColor(theme.colorScheme.onSurface);
  list->addWidget(NorvaneStyle::label(QStringLiteral("Norvane Varev"), heading));
  list->addSpacing(6);
  _version = NorvaneStyle::label(QString(),
                                 withFamily(theme.textTheme.titleMedium).withColor(theme.mutedOnSurface()));
  _version->setObjectName(QStringLiteral("versionLabel"));
  list->addWidget(_version);
  list->addSpacing(16);
  list->addWidget(helpBodyText(QStringLiteral("What this app is and which role to choose."),
                               theme.textTheme.bodyMedium.withColor(theme.colorScheme.onSurface), 1.35));
  list->addSpacing(20);

  for (const AppHelpSection &section : appHelpScreenSections()) {
    QLabel *entryTitle = NorvaneStyle::label(section.title, heading);
    entryTitle->setObjectName(QStringLiteral("helpHeading_") + section.id);
    AccessibleRoles::markHeading(entryTitle);
    // Maps each section id to its heading for _scrollToEntry and headingFor; a repeated id
    // overwrites, so the last heading wins.
    _keys.insert(section.id, entryTitle);
    list->addWidget(entryTitle);
    list->addSpacing(10);
    auto *card = new QFrame;
    card->setProperty("norvaneCard", true);
    auto *cardBox = new QVBoxLayout(card);
    cardBox->setContentsMargins(16, 14, 16, 14);
    cardBox->addWidget(
        helpBodyText(section.body, theme.textTheme.bodyLarge.withColor(theme.colorScheme.onSurface), 1.4));
    list->addWidget(card);
    list->addSpacing(20);
    // The other-apps card follows the "what_is" section only.
    if (section.id == QLatin1String("what_is")) {
      auto *other = new OtherAppsCard(loadOtherApps, {}, content);
      other->setObjectName(QStringLiteral("otherAppsCard"));
      list->addWidget(other);
      list->addSpacing(20);
    }
  }
  list->addStretch(1);
  // On a wide window the text keeps a readable measure, about 80 characters a line, in a
  // column down the middle.
  const int measure = QFontMetrics(NorvaneStyle::font(theme.textTheme.bodyLarge)).averageCharWidth() * 80;
  content->setMaximumWidth(measure + 20 + 20 + 16 + 16);
  auto *page = new QWidget;
  auto *centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);
  centre->addStretch(1);
  // With stretch 1000 against 1 on each side, the content takes nearly all the width up to its
  // maximum, and the two stretches then split the rest, which centres it.
  centre->addWidget(content, 1000);
  centre->addStretch(1);
  _scroll->setWidget(page);
  outer->addWidget(_scroll, 1);

  // Shows "Version: …" until a label is known.
  _version->setText(versionText());
}

QString AppHelpScreen::versionText() const {
  return _versionLabel.isEmpty() ? QStringLiteral("Version: …") : QStringLiteral("Version: ") + _versionLabel;
}

void AppHelpScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only the first show focuses, loads and scrolls; later shows, such as a return from a pushed
  // page, keep the scroll position.
  if (_shown)
    return;
  _shown = true;
  _scroll->setFocus(Qt::OtherFocusReason);
  if (_versionLabel.isEmpty())
    _loadVersion();
  // After the first frame, when the headings have their places.
  QPointer<AppHelpScreen> self(this);
  // A zero-delay timer runs after the pending events, once the layout has placed the headings; the
  // QPointer drops the call if the screen is gone.
  QTimer::singleShot(0, this, [self] {
    if (self)
      self->_scrollToEntry();
  });
}

QCoro::Task<> AppHelpScreen::_loadVersion() {
  QPointer<AppHelpScreen> self(this);
  // A copy outlives the screen: the lookup's task may use what the lookup holds.
  const VersionLookup lookup = _versionLookup;
  QString label;
  try {
    auto asking = lookup();
    label = co_await std::move(asking);
  } catch (...) {
    co_return;
  }
  // A thrown lookup, an empty label or a destroyed screen leaves the placeholder as it is.
  if (!self || label.isEmpty())
    co_return;
  self->_versionLabel = label;
  self->_version->setText(self->versionText());
}

void AppHelpScreen::_scrollToEntry() {
  QWidget *heading = _scrollToId ? _keys.value(*_scrollToId) : nullptr;
  // No id, an unknown id or a hidden heading still emits scrolled at once, so anyone waiting on it
  // is always answered.
  if (!heading || !heading->isVisible()) {
    Q_EMIT scrolled();
    return;
  }
  // Forces the layout to run now, so mapTo below uses current positions.
  if (QLayout *l = _scroll->widget()->layout())
    l->activate();
  QScrollBar *bar = _scroll->verticalScrollBar();
  const int y = heading->mapTo(_scroll->widget(), QPoint(0, 0)).y();
  // Leaves 5% of the viewport above the heading. For example, a heading at y 900 in a 600-high
  // view aims at 870, clamped to the scroll bar's range.
  const int target = qBound(bar->minimum(), y - int(_scroll->viewport()->height() * 0.05), bar->maximum());
  auto *animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(250);
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  animation->setEasingCurve(QEasingCurve::InOutCubic);
  // scrolled is emitted when the animation ends, and DeleteWhenStopped then frees the animation.
  connect(animation, &QPropertyAnimation::finished, this, &AppHelpScreen::scrolled);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppHelpScreen::keyPressEvent(QKeyEvent *event) {
  // Only Escape without modifiers goes back; any other key goes to the base handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    PageStack::goBack(this);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
