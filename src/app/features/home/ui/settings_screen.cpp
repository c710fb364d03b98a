/*
 * SettingsScreen is the view side of SettingsScreenLogic: the logic owns the SettingsState and
 * calls back here to ask questions, show messages, open the theme picker and report stateChanged.
 * On each change the screen compares a key of the state fields that decide which widgets exist;
 * when it differs the scrolling body is thrown away and rebuilt section by section, keeping scroll
 * position and keyboard focus by object name, otherwise _update only refreshes texts and control
 * values with their signals blocked. Every user action hands the logic's task to _run, which logs
 * a thrown std::exception. Loading starts on the first show, and closing goes through the logic.
 */
#include "features/home/ui/settings_screen.h"

#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/theme_picker_page.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/ui/export_folder.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/theme/norvane_themes.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/theme/ui/theme_swatch.h"
#include "shared/ui/brief_notice.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/question_dialog.h"
#include "shared/ui/spinner.h"
#include "shared/ui/switch_button.h"
#include "shared/ui/title_bar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// Logs failures of settings actions caught by _run.
Q_LOGGING_CATEGORY(settingsUiLog, "norvane.settings.ui")

// A whole row that acts as one button (the theme and the export folder rows). The help
// button inside it stays a control of its own.
class SettingsRowButton : public QAbstractButton {
public:
  // Clicks, keys and hover all go to the row as a whole; children such as the swatch and icon let
  // the mouse through, while the help button takes its own clicks.
  explicit SettingsRowButton(QWidget *parent = nullptr) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Its texts are drawn like any other row's, not in the button text colour.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    NorvaneStyle::setFocusRadius(this, 12);
  }
  // Sized by the layout built inside it; the fixed sizes apply only before one is set.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 64); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(100, 56); }

protected:
  // Paints only feedback: nothing at rest, an onSurface tint of 6 % under the pointer and 12 %
  // while held down, inset one pixel with corners of 12.
  void paintEvent(QPaintEvent *) override {
    if (!isDown() && !underMouse())
      return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = NorvaneStyle::themeOf(this).colorScheme.onSurface;
    tint.setAlphaF(isDown() ? 0.12 : 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  }
  // Return and Enter show a brief press through animateClick, which also emits clicked; other
  // keys, Space among them, go to QAbstractButton.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // Pressed for a moment, as every other button of the kit shows an Enter.
      animateClick();
      event->accept();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
  // Any point inside the row counts as a hit, margins included.
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// An icon drawn in the theme's muted colour, not a control.
class RowIcon : public QWidget {
public:
  RowIcon(NorvaneIcon icon, QWidget *parent = nullptr) : QWidget(parent), _icon(icon) {
    setFixedSize(24, 24);
    // Clicks pass through to the row button underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    NorvaneIcons::paint(p, _icon, QRectF(rect()), NorvaneStyle::themeOf(this).mutedOnSurface());
  }

private:
  NorvaneIcon _icon;
};

// widget is the whole title-and-line block to place in a row; line is kept so _update can change
// its text without a rebuild.
struct RowText {
  QWidget *widget;
  QLabel *line;
};

// How far text drawn from x = 0 reaches with its strokes, in whole pixels. The font's
// bounding boxes are hinted apart from the glyphs drawn and miss by a pixel either way.
int inkWidth(const QFont &font, const QString &text, qreal ratio) {
  // Draws the text into a transparent image at the device ratio and scans columns from the right
  // for the first one with any ink; at ratio 2 a last inked column x = 79 gives ceil(80 / 2) = 40.
  const QFontMetrics metrics(font);
  // Eight pixels past the bounding box leave room for strokes that overshoot it.
  QImage image(QSize(metrics.boundingRect(text).right() + 8, metrics.height()) * ratio,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(0, metrics.ascent()), text);
  painter.end();
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < image.height(); ++y)
      if (qAlpha(image.pixel(x, y)) > 0)
        return qCeil((x + 1) / ratio);
  // Reached only when no pixel was inked, for example for empty or blank text.
  return metrics.horizontalAdvance(text);
}

// The title with its help button on one line and a line of text under it.
RowText titledText(const QString &title, const QString &helpId, const QString &line,
                   const NorvaneTheme &theme, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto *top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(4);
  QLabel *titleLabel =
      NorvaneStyle::label(title, theme.textTheme.titleMedium.withColor(theme.colorScheme.onSurface), box);
  titleLabel->setWordWrap(false);
  // The help mark follows the word's last stroke at the same distance on every row: the
  // title is as wide as its ink and one pixel of air, not as its rounded advance, which
  // leaves that pixel after most words but not after all ("Theme").
  titleLabel->setFixedWidth(inkWidth(titleLabel->font(), title, box->devicePixelRatioF()) + 1);
  top->addWidget(titleLabel);
  // Named after its help id, so focus on it can be found again when the rows are rebuilt.
  auto *help = new HelpInfoButton(helpId, box);
  help->setObjectName(QStringLiteral("help_") + helpId);
  help->setAccessibleName(QStringLiteral("Help: ") + title);
  top->addWidget(help);
  top->addStretch(1);
  column->addLayout(top);
  QLabel *lineLabel =
      NorvaneStyle::label(line, theme.textTheme.bodyMedium.withColor(theme.mutedOnSurface()), box);
  column->addWidget(lineLabel);
  return {box, lineLabel};
}

// A filled button kept at its own size: at least 56 high and at least 120 wide, or wider when its
// text needs it.
QPushButton *compactFilledButton(const QString &text, QWidget *parent) {
  QPushButton *button = NorvaneStyle::filledButton(text, parent);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setMinimumHeight(56);
  button->setMinimumWidth(qMax(120, button->sizeHint().width()));
  return button;
}

} // namespace

SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SettingsScreen"));
  // The logic gets this screen as its view and is owned by it.
  _logic = new SettingsScreenLogic(*this, this);
  // The pending theme is styled in before any row exists, so the first build starts in the right
  // colours.
  _shownThemeId = _logic->state().pendingThemeId;
  NorvaneStyle::apply(this, _shownThemeId);

  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(0, 0, 0, 0);
  _outer->setSpacing(0);
  _bar = new TitleBar(QStringLiteral("Settings"), TitleBar::Leading::close, this);
  _bar->leadingButton()->setObjectName(QStringLiteral("closeButton"));
  connect(_bar, &TitleBar::closeClicked, this, [this] { PageStack::goBack(this); });
  _outer->addWidget(_bar);

  auto *bottom = new QWidget(this);
  auto *bottomBox = new QVBoxLayout(bottom);
  bottomBox->setContentsMargins(16, 8, 16, 16);
  _apply = NorvaneStyle::filledButton(QStringLiteral("Apply"), bottom);
  _apply->setObjectName(QStringLiteral("applyButton"));
  // Apply asks the logic to save; its enabled state follows state().dirty() in _update.
  connect(_apply, &QPushButton::clicked, this, [this] { _run(_logic->apply()); });
  bottomBox->addWidget(_apply);
  _outer->addWidget(bottom);
  // Built last: _build needs _outer to insert the body at index 1 and _apply to set the Tab order
  // and its enabled state.
  _build();
}

void SettingsScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Loads once per screen, however often it is shown again.
  if (_loadStarted)
    return;
  _loadStarted = true;
  _run(_logic->load());
}

QCoro::Task<bool> SettingsScreen::handleBack() {
  // The logic leaves through close() when it decides to; the stack must not take the page
  // off by itself.
  auto closing = _logic->close();
  // Waits for the logic's close handling; any leaving happens through close(), and false keeps the
  // stack from popping the page by itself.
  co_await std::move(closing);
  co_return false;
}

void SettingsScreen::_run(QCoro::Task<> task) {
  // Only std::exception is caught and logged; anything else leaves the wrapper.
  auto guarded = [](QCoro::Task<> running) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (const std::exception &e) {
      qCWarning(settingsUiLog) << "a settings action failed:" << e.what();
    }
  };
  guarded(std::move(task));
}

QString SettingsScreen::_formKey() const {
  const SettingsState &s = _logic->state();
  // Joins only the fields that change which widgets exist or their baked-in colours; an edit of
  // just the export folder label or the keep days leaves the key as it was, so stateChanged takes
  // the _update path.
  return QStringLiteral("%1|%2|%3|%4|%5|%6")
      .arg(resolveThemeId(s.pendingThemeId))
      .arg(s.loading)
      .arg(s.driveLinked())
      .arg(s.keep.enabled)
      .arg(s.linking)
      .arg(s.cleaning);
}

void SettingsScreen::stateChanged() {
  if (_formKey() != _builtForm)
    _build();
  else
    _update();
}

void SettingsScreen::_build() {
  const SettingsState &s = _logic->state();
  _builtForm = _formKey();
  QWidget *focused = QApplication::focusWidget();
  // Focus is remembered by object name, since the widget itself is deleted with the old body.
  QString focusName = focused && focused != this && isAncestorOf(focused) ? focused->objectName() : QString();
  // A control that went while its work ran (Link, Clean Drive) gets the keyboard back when
  // it returns, unless the user has moved on.
  if (focusName.isEmpty() && (focused == this || !(focused && isAncestorOf(focused))))
    focusName = _focusWhenBack;
  _focusWhenBack.clear();
  // The screen holds the keyboard while the rows are rebuilt; otherwise Qt would hand it
  // to the next control (the close button) as the old rows go.
  if (_body && focused && _body->isAncestorOf(focused))
    setFocus(Qt::OtherFocusReason);
  // Taken before the old body goes, so the rebuilt list opens at the same scroll offset.
  const int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;

  // The resolved id is shown and styled, whatever id is pending.
  _shownThemeId = resolveThemeId(s.pendingThemeId);
  NorvaneStyle::apply(this, _shownThemeId);
  const NorvaneTheme theme = NorvaneTheme::forId(_shownThemeId);

  if (_body) {
    // Out of the tree at once, so nothing finds the old rows; deleted once the signal
    // that may have led here has returned.
    QWidget *old = _body;
    // Removed from the layout and the tree at once, but deleted later, because the click or signal
    // that led here may still be running inside it.
    _outer->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  if (s.loading) {
    auto *holder = new QWidget(this);
    auto *box = new QVBoxLayout(holder);
    auto *spinner = new Spinner(holder);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    box->addWidget(spinner, 0, Qt::AlignCenter);
    _body = holder;
    // While loading there is no list, so no scroll offset is restored after this build.
    _scroll = nullptr;
  } else {
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(12);

    _buildThemeSection(content, list, theme);
    _buildExportSection(content, list, theme);
    _buildConfirmSection(content, list, theme);
    _buildDriveSection(content, list, theme);
    _buildKeepSection(content, list, theme);
    _buildCleanSection(content, list, theme);
    list->addStretch(1);
    scroll->setWidget(content);
    _body = scroll;
    _scroll = scroll;
  }
  // Index 1 is between the title bar (0) and the Apply area, with stretch 1 so the body takes the
  // spare height.
  _outer->insertWidget(1, _body, 1);
  // "Apply" sits below the rows: Tab reaches it after them, not second, whenever it is
  // enabled (it was made before the rows, which join the Tab order after it).
  QWidget *lastRow = _body;
  // Walks the focus chain from the body and keeps the last widget still inside it, the last
  // control of the rows.
  for (QWidget *w = _body->nextInFocusChain(); w && _body->isAncestorOf(w); w = w->nextInFocusChain())
    lastRow = w;
  QWidget::setTabOrder(lastRow, _apply);
  // Shown now, not when the layout gets round to it: focus can only return to a shown row.
  _body->show();
  // Laid out now so the scroll range exists before the saved offset is set back.
  _outer->activate();
  // Fills in the current state values before the scroll offset is restored.
  _update();
  if (_scroll)
    _scroll->verticalScrollBar()->setValue(scrolled);
  if (!focusName.isEmpty()) {
    auto *again = findChild<QWidget *>(focusName);
    // A control that is gone, hidden or disabled does not take focus; its name is kept and tried
    // at the next build.
    if (again && again->isVisibleTo(this) && again->isEnabled())
      again->setFocus(Qt::OtherFocusReason);
    else
      _focusWhenBack = focusName;
  }
}

// The theme row and what the theme does.
void SettingsScreen::_buildThemeSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme) {
  const SettingsState &s = _logic->state();
  // 1. Theme.
  const TaleThemeDef &pending = taleThemeById(s.pendingThemeId);
  // The whole row opens the theme choice; its accessible description is the pending theme's name.
  auto *themeRow = new SettingsRowButton(content);
  themeRow->setObjectName(QStringLiteral("themeRow"));
  themeRow->setAccessibleName(QStringLiteral("Theme"));
  themeRow->setAccessibleDescription(pending.name);
  auto *themeBox = new QHBoxLayout(themeRow);
  themeBox->setContentsMargins(8, 8, 8, 8);
  themeBox->setSpacing(16);
  // The swatch shows the pending theme's primary colour, outlined in the shown theme's outline
  // colour.
  auto *swatch = new ThemeSwatch(QColor::fromRgba(pending.primary), theme.colorScheme.outline, 28, themeRow);
  swatch->setObjectName(QStringLiteral("themeSwatch"));
  swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
  themeBox->addWidget(swatch);
  RowText themeText =
      titledText(QStringLiteral("Theme"), QStringLiteral("phone_theme"), pending.name, theme, themeRow);
  _themeName = themeText.line;
  _themeName->setObjectName(QStringLiteral("themeName"));
  themeBox->addWidget(themeText.widget, 1);
  themeBox->addWidget(new RowIcon(NorvaneIcon::chevronRight, themeRow));
  // The logic opens the picker through openThemePicker and decides what a pick changes.
  connect(themeRow, &QAbstractButton::clicked, this, [this] { _run(_logic->openThemes()); });
  list->addWidget(themeRow);

  // 2. What the theme does.
  QLabel *about = NorvaneStyle::label(
      QStringLiteral(
          "This theme is the default on this phone. A new tale starts here. Open a tale to give that "
          "tale its own theme. Playing a tale uses the theme its Creator saved."),
      theme.textTheme.bodyMedium.withColor(theme.mutedOnSurface()), content);
  about->setObjectName(QStringLiteral("themeAbout"));
  about->setContentsMargins(8, 0, 8, 0);
  list->addWidget(about);
}

// The export folder row.
void SettingsScreen::_buildExportSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme) {
  const SettingsState &s = _logic->state();
  // 3. Export folder.
  auto *exportRow = new SettingsRowButton(content);
  exportRow->setObjectName(QStringLiteral("exportFolderRow"));
  exportRow->setAccessibleName(QStringLiteral("Export folder"));
  auto *exportBox = new QHBoxLayout(exportRow);
  exportBox->setContentsMargins(8, 8, 8, 8);
  exportBox->setSpacing(16);
  RowText exportText = titledText(QStringLiteral("Export folder"), QStringLiteral("tale_files"),
                                  s.exportFolderLabel, theme, exportRow);
  _exportLabel = exportText.line;
  _exportLabel->setObjectName(QStringLiteral("exportFolderLabel"));
  exportBox->addWidget(exportText.widget, 1);
  exportBox->addWidget(new RowIcon(NorvaneIcon::folderOpen, exportRow));
  // Choosing the folder is the logic's; a refused choice comes back through showFolderRefused.
  connect(exportRow, &QAbstractButton::clicked, this, [this] { _run(_logic->pickExportFolder()); });
  list->addWidget(exportRow);
}

// Confirm before delete.
void SettingsScreen::_buildConfirmSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme) {
  // 4. Confirm before delete.
  auto *confirmRow = new QWidget(content);
  auto *confirmBox = new QHBoxLayout(confirmRow);
  confirmBox->setContentsMargins(8, 0, 8, 0);
  RowText confirmText =
      titledText(QStringLiteral("Confirm before delete"), QStringLiteral("confirm_delete"),
                 QStringLiteral("Ask before a tale or a page is deleted"), theme, confirmRow);
  confirmBox->addWidget(confirmText.widget, 1);
  // Its checked state is set only by _update, so it shows the logic's value rather than its own.
  _confirmSwitch = new SettingsSwitch(confirmRow);
  _confirmSwitch->setObjectName(QStringLiteral("confirmSwitch"));
  _confirmSwitch->setAccessibleName(QStringLiteral("Confirm before delete"));
  // Whatever turns it (a click, a key, an accessibility action) stores it; the screen's own
  // update sets it quietly.
  connect(_confirmSwitch, &QAbstractButton::toggled, this,
          [this](bool on) { _run(_logic->setConfirmBeforeDelete(on)); });
  confirmBox->addWidget(_confirmSwitch);
  list->addWidget(confirmRow);
}

// The Google Drive account, under a divider.
void SettingsScreen::_buildDriveSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme) {
  const SettingsState &s = _logic->state();
  // 5. Divider.
  auto *divider = new QFrame(content);
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("background: %1;").arg(NorvaneStyle::css(theme.colorScheme.outlineVariant)));
  list->addWidget(divider);

  // 6. Google Drive.
  auto *driveRow = new QWidget(content);
  auto *driveBox = new QHBoxLayout(driveRow);
  driveBox->setContentsMargins(8, 0, 8, 0);
  RowText driveText = titledText(QStringLiteral("Google Drive"), QStringLiteral("drive_link"),
                                 driveAccountLine(s, _logic->signInIsConfigured()), theme, driveRow);
  _driveLine = driveText.line;
  _driveLine->setObjectName(QStringLiteral("driveLine"));
  driveBox->addWidget(driveText.widget, 1);
  // While linking, a spinner replaces the button; Link and Unlink share the name driveButton, so
  // focus on one passes to the other across a rebuild and returns after the spinner.
  if (s.linking) {
    auto *spinner = new Spinner(driveRow, 24);
    spinner->setObjectName(QStringLiteral("linkSpinner"));
    driveBox->addWidget(spinner);
  } else if (s.driveLinked()) {
    QPushButton *unlink = compactFilledButton(QStringLiteral("Unlink"), driveRow);
    unlink->setObjectName(QStringLiteral("driveButton"));
    connect(unlink, &QPushButton::clicked, this, [this] { _run(_logic->unlinkDrive()); });
    driveBox->addWidget(unlink);
  } else {
    QPushButton *link = compactFilledButton(QStringLiteral("Link"), driveRow);
    link->setObjectName(QStringLiteral("driveButton"));
    connect(link, &QPushButton::clicked, this, [this] { _run(_logic->linkDrive()); });
    driveBox->addWidget(link);
  }
  list->addWidget(driveRow);
}

// Keep Drive Clean and, while it is on, its period.
void SettingsScreen::_buildKeepSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme) {
  const SettingsState &s = _logic->state();
  // 7. Keep Drive Clean.
  auto *keepRow = new QWidget(content);
  auto *keepBox = new QHBoxLayout(keepRow);
  keepBox->setContentsMargins(8, 0, 8, 0);
  RowText keepText = titledText(QStringLiteral("Keep Drive Clean"), QStringLiteral("drive_clean"),
                                keepDriveCleanLine(s), theme, keepRow);
  _keepLine = keepText.line;
  _keepLine->setObjectName(QStringLiteral("keepLine"));
  keepBox->addWidget(keepText.widget, 1);
  _keepSwitch = new SettingsSwitch(keepRow);
  _keepSwitch->setObjectName(QStringLiteral("keepSwitch"));
  _keepSwitch->setAccessibleName(QStringLiteral("Keep Drive Clean"));
  // Without a linked Drive the switch cannot be turned, and _update shows it off.
  _keepSwitch->setEnabled(s.driveLinked());
  connect(_keepSwitch, &QAbstractButton::toggled, this,
          [this](bool on) { _run(_logic->setKeep(std::nullopt, on)); });
  keepBox->addWidget(_keepSwitch);
  list->addWidget(keepRow);

  // 8. Keep period.
  _keepCaption = nullptr;
  _keepSlider = nullptr;
  _dragValue = nullptr;
  if (s.driveLinked() && s.keep.enabled) {
    auto *periodBox = new QVBoxLayout;
    periodBox->setContentsMargins(8, 0, 8, 0);
    periodBox->setSpacing(4);
    _keepCaption =
        NorvaneStyle::label(keepPeriodText(s.keep.days),
                            theme.textTheme.labelLarge.withColor(theme.colorScheme.onSurface), content);
    _keepCaption->setObjectName(QStringLiteral("keepCaption"));
    periodBox->addWidget(_keepCaption);
    auto *sliderLine = new QHBoxLayout;
    _keepSlider = new QSlider(Qt::Horizontal, content);
    _keepSlider->setObjectName(QStringLiteral("keepSlider"));
    // The slider wears the look's colours, and follows it.
    NorvaneStyle::setTextTone(_keepSlider, NorvaneStyle::TextTone::onSurface);
    _keepSlider->setAccessibleName(QStringLiteral("Keep period"));
    // Positions are indexes into keepPeriodChoices, from 0 to its size less one;
    // keepSliderPosition and keepDaysAtSliderValue convert between days and positions.
    _keepSlider->setRange(0, int(std::size(keepPeriodChoices)) - 1);
    _keepSlider->setSingleStep(1);
    // A page step of one moves a single choice, the same as an arrow key.
    _keepSlider->setPageStep(1);
    _keepSlider->setTickPosition(QSlider::TicksBelow);
    _keepSlider->setTickInterval(1);
    _keepSlider->setFocusPolicy(Qt::StrongFocus);
    _keepSlider->setMinimumHeight(36);
    _keepSlider->setValue(keepSliderPosition(s.keep.days));
    sliderLine->addWidget(_keepSlider, 1);
    // The bare number of days while the slider is dragged.
    _dragValue = NorvaneStyle::label(
        QString(), theme.textTheme.labelLarge.withColor(theme.colorScheme.primary), content);
    _dragValue->setObjectName(QStringLiteral("keepDragValue"));
    _dragValue->setMinimumWidth(32);
    _dragValue->setAlignment(Qt::AlignCenter);
    sliderLine->addWidget(_dragValue);
    periodBox->addLayout(sliderLine);
    list->addLayout(periodBox);
    // Guarded pointers, because a rebuild can delete these widgets while the connections wait.
    QPointer<QLabel> drag = _dragValue;
    // While dragging, the label shows the days at the hand's position, for example the number
    // behind position 2.
    connect(_keepSlider, &QSlider::sliderMoved, this, [drag](int position) {
      if (drag)
        drag->setText(QString::number(keepDaysAtSliderValue(position)));
    });
    connect(_keepSlider, &QSlider::sliderPressed, this, [drag, slider = QPointer<QSlider>(_keepSlider)] {
      if (drag && slider)
        drag->setText(QString::number(keepDaysAtSliderValue(slider->sliderPosition())));
    });
    // The label empties on release, leaving the caption to show the saved period.
    connect(_keepSlider, &QSlider::sliderReleased, this, [drag] {
      if (drag)
        drag->clear();
    });
    connect(_keepSlider, &QSlider::valueChanged, this,
            [this](int value) { _run(_logic->setKeep(keepDaysAtSliderValue(value), std::nullopt)); });
  }
}

// Clean Drive, or its spinner while it runs.
void SettingsScreen::_buildCleanSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &) {
  const SettingsState &s = _logic->state();
  // 9. Clean Drive.
  if (s.cleaning) {
    auto *spinner = new Spinner(content);
    spinner->setObjectName(QStringLiteral("cleanSpinner"));
    list->addWidget(spinner, 0, Qt::AlignLeft);
  } else {
    QPushButton *clean = compactFilledButton(QStringLiteral("Clean Drive"), content);
    clean->setObjectName(QStringLiteral("cleanDriveButton"));
    // Cleaning needs a linked Drive; the logic asks askCleanDrive before it deletes.
    clean->setEnabled(s.driveLinked());
    connect(clean, &QPushButton::clicked, this, [this] { _run(_logic->cleanDrive()); });
    list->addWidget(clean, 0, Qt::AlignLeft);
  }
}

void SettingsScreen::_update() {
  const SettingsState &s = _logic->state();
  // Apply is enabled only while there is something unsaved, even during loading.
  _apply->setEnabled(s.dirty());
  // While loading, the rows are gone, so none of the row pointers is touched.
  if (s.loading)
    return;
  if (_exportLabel)
    _exportLabel->setText(s.exportFolderLabel);
  if (_confirmSwitch) {
    // Blocked so setting the value from the state does not send it back to the logic as a user
    // change.
    const QSignalBlocker quiet(_confirmSwitch);
    _confirmSwitch->setChecked(s.confirmBeforeDelete);
  }
  if (_driveLine)
    _driveLine->setText(driveAccountLine(s, _logic->signInIsConfigured()));
  if (_keepLine)
    _keepLine->setText(keepDriveCleanLine(s));
  if (_keepSwitch) {
    const QSignalBlocker quiet(_keepSwitch);
    // The switch shows on only when Drive is linked and keeping is enabled.
    _keepSwitch->setChecked(s.driveLinked() && s.keep.enabled);
  }
  if (_keepCaption)
    _keepCaption->setText(keepPeriodText(s.keep.days));
  // While the user drags, the slider is where the hand is; once let go it follows the
  // setting saved last.
  if (_keepSlider && !_keepSlider->isSliderDown()) {
    // Blocked so moving it to the saved days does not call setKeep again.
    const QSignalBlocker quiet(_keepSlider);
    _keepSlider->setValue(keepSliderPosition(s.keep.days));
  }
}

QCoro::Task<std::optional<SaveThemeAnswer>> SettingsScreen::askSaveTheme() {
  // The three buttons map to cancel, discard and apply; the Question's optional answer is passed
  // on unchanged.
  auto ask =
      Question<SaveThemeAnswer>()
          .title(QStringLiteral("Save theme?"))
          .text(QStringLiteral("Apply saves this theme on this phone. A tale you already made keeps its "
                               "own theme."))
          .button(QStringLiteral("Cancel"), SaveThemeAnswer::cancel)
          .button(QStringLiteral("Discard"), SaveThemeAnswer::discard)
          .button(QStringLiteral("Apply"), SaveThemeAnswer::apply)
          .ask(this);
  const std::optional<SaveThemeAnswer> answer = co_await std::move(ask);
  co_return answer;
}

QCoro::Task<std::optional<bool>> SettingsScreen::askCleanDrive() {
  // Continue answers true and Cancel false; the Question's optional answer is passed on unchanged.
  auto ask =
      Question<bool>()
          .title(QStringLiteral("Clean Drive"))
          .text(QStringLiteral("Every sent file in the Norvane Varev folder will be deleted. Links that have "
                               "not been opened will stop working."))
          .button(QStringLiteral("Cancel"), false)
          .button(QStringLiteral("Continue"), true)
          .ask(this);
  const std::optional<bool> answer = co_await std::move(ask);
  co_return answer;
}

QCoro::Task<> SettingsScreen::showMessage(QString text) {
  // Completes when the message is done with.
  auto shown = showStayMessage(this, text);
  co_await std::move(shown);
}

QCoro::Task<> SettingsScreen::showFolderRefused(QString reason) {
  // The export dialog is reused only as a message, showing the title and the reason given.
  auto shown = showExportDialog(this, false, std::nullopt, std::nullopt,
                                QStringLiteral("Cannot use that folder"), reason);
  co_await std::move(shown);
}

void SettingsScreen::showNotice(const QString &text) {
  // Shows the text briefly, without a task to wait for.
  showBriefNotice(this, text);
}

QCoro::Task<> SettingsScreen::openThemePicker(QString currentId,
                                              std::function<void(const QString &)> onPick) {
  // Outside a page stack nothing opens, the task completes at once and onPick is never called.
  PageStack *stack = PageStack::of(this);
  if (!stack)
    co_return;
  // Waits until the picker page has been closed.
  auto shown = stack->pushForResult(new ThemePickerPage(currentId, std::move(onPick)));
  co_await std::move(shown);
}

void SettingsScreen::close() {
  // The way out that handleBack leaves to the logic.
  PageStack::leave(this);
}
