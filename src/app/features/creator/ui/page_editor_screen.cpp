/*
 * Edits one page of a tale. A form object (_form) holds the page's state: each control's signal
 * writes into it and calls _refresh, which writes the form's state back into the controls under
 * signal blockers and updates or rebuilds the reader-stage preview. Media edits go through
 * PageMediaActions, whose hooks call back into the screen. Every way out runs as a detached
 * coroutine: back, previous or next, a preview tap, a new page, or delete. Each checks the saving,
 * asking and answered flags, saves through the caller's onSave where needed, and answers the page
 * stack once through _answer. An event filter on focusable non-text controls turns bare Left and
 * Right into page steps and lets choice handles reorder rows by arrow keys or drag.
 */
#include "features/creator/ui/page_editor_screen.h"

#include "features/creator/creator_errors.h"
#include "features/creator/page_preview.h"
#include "features/creator/ui/page_media_controls.h"
#include "features/creator/ui/page_picker.h"
#include "features/creator/ui/page_questions.h"
#include "features/home/confirm_delete.h"
#include "features/home/ui/app_help_ui.h"
#include "features/reader/ui/page_turn_keys.h"
#include "features/reader/ui/reader_stage.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/elided_label.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/part_selector.h"
#include "shared/ui/question_dialog.h"
#include "shared/ui/switch_button.h"
#include "shared/ui/title_bar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

// Category for this screen's warnings; _leave logs a failed save here.
Q_LOGGING_CATEGORY(lcPageEditor, "norvane.creator.page")

namespace {

// Starts a screen action without waiting for it; its failure is logged.
void start(QCoro::Task<> task) {
  // The label names the task in the detached runner's log, so a failure can be traced to this
  // screen.
  startDetached(std::move(task), "a page editor action");
}

// An empty theme id is passed on as no theme at all, never as an empty id.
std::optional<QString> themeIdOf(const Tale &tale) {
  if (tale.themeId.isEmpty())
    return std::nullopt;
  return tale.themeId;
}

// The body scrolls up and down only: Left and Right that no field took go on to the page
// keys instead of scrolling sideways.
class BodyScroll : public QScrollArea {
public:
  using QScrollArea::QScrollArea;

protected:
  // An ignored key event goes on to the parent widget, which is how the page keys around the
  // scroll area see Left and Right.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
      event->ignore();
      return;
    }
    QScrollArea::keyPressEvent(event);
  }
};

// A field's title in the look's title style, announced as a heading.
QLabel *heading(const QString &text, QWidget *parent) {
  QLabel *label = NorvaneStyle::label(text, NorvaneStyle::themeOf(parent).textTheme.titleMedium,
                                      NorvaneStyle::TextTone::onSurface, parent);
  label->setWordWrap(false);
  AccessibleRoles::markHeading(label);
  return label;
}

// A switch titled in the look's title style.
NorvaneSwitch *titledSwitch(const QString &title, QWidget *parent) {
  auto *on = new NorvaneSwitch(title, parent);
  on->setFont(NorvaneStyle::font(NorvaneStyle::themeOf(parent).textTheme.titleMedium));
  on->setAccessibleName(title);
  return on;
}

// These widgets move their cursor or value with the arrow keys, so _watchKeys leaves them
// unfiltered and arrows keep editing there.
bool isTextInput(const QObject *object) {
  return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QPlainTextEdit *>(object) ||
         qobject_cast<const QTextEdit *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

// A switch's subtitle: the on-surface colour at 70 %, kept when the screen colours its texts.
// The colour is the look's in force when it shows, not the one it was made under.
QLabel *subtitle(QWidget *parent) {
  QLabel *note = NorvaneStyle::label(QString(), NorvaneStyle::themeOf(parent).textTheme.bodyMedium,
                                     NorvaneStyle::TextTone::faded, parent);
  // The property makes _colorTexts skip this label, so its faded tone is not overwritten with
  // on-surface.
  note->setProperty(NorvaneStyle::kOwnTextColor, true);
  return note;
}

// Lays out the given widget, then a help button for helpId, then a stretch, so both sit at the
// row's left. _syncChoiceRows later finds that help button as the switch's sibling.
QWidget *titledRow(QWidget *parent, QWidget *first, const QString &helpId) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(first);
  layout->addWidget(new HelpInfoButton(helpId, row));
  layout->addStretch(1);
  return row;
}

} // namespace

// Construction order matters. _mediaActions must exist before _build hands it to
// PageMediaControls. _build must make every widget before the first _syncChoiceRows and _refresh
// touch them. _watchKeys and _colorTexts run last so they reach all children.
PageEditorScreen::PageEditorScreen(PageEditorRequest request, PageEditorActions actions, QWidget *parent,
                                   StageMediaServices *services)
    : QWidget(parent), _form(request.tale, request.page), _videoFile(std::move(request.videoFile)),
      _mediaProblem(std::move(request.mediaProblem)), _actions(std::move(actions)), _services(services) {
  // The request's media are copied entry by entry into the screen's own map, which
  // PageMediaActions and the preview both read.
  for (auto it = request.media.cbegin(); it != request.media.cend(); ++it)
    _media.insert(it.key(), it.value());
  NorvaneStyle::apply(this, themeIdOf(_form.tale()));
  // The caller's media services are used when given; otherwise a desktop default is built for this
  // screen.
  const std::shared_ptr<PageMediaServices> mediaServices =
      _actions.mediaServices ? _actions.mediaServices : desktopPageMediaServices(this, _actions.holds);
  PageMediaHooks hooks;
  hooks.onAsset = _actions.onAsset;
  hooks.onPreparedAsset = _actions.onPreparedAsset;
  hooks.showMessage = [this](QString text) { return showStayMessage(this, std::move(text)); };
  // Resolves once this screen has drawn its next frame, so whatever was shown just before (such as
  // the busy cover) is on screen first.
  hooks.coverShown = [this]() -> QCoro::Task<> {
    auto drawn = nextFrameDrawn(this);
    co_await std::move(drawn);
  };
  // After any media change the screen refreshes. A new picture also clears the preview key, which
  // forces a fresh stage in _refreshPreview.
  hooks.changed = [this](bool pictureSet) {
    if (pictureSet)
      _stageKey.clear(); // the preview opens the new picture afresh, even at the same path
    _refresh();
  };
  _mediaActions =
      std::make_unique<PageMediaActions>(_form, _media, _videoFile, *mediaServices, std::move(hooks));
  _build();
  _syncChoiceRows();
  _refresh();
  _watchKeys(this);
  _colorTexts(this);
}

PageEditorScreen::~PageEditorScreen() = default;

void PageEditorScreen::_build() {
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto *bar = new TitleBar(QString(), TitleBar::Leading::back, this);
  auto *titleRow = new QWidget(bar);
  auto *titleLayout = new QHBoxLayout(titleRow);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  // The bar's title is replaced by a row: previous arrow, elided page title, next arrow. _refresh
  // hides each arrow when there is no page on that side.
  _previous = new IconButton(NorvaneIcon::arrowLeftCircle, QStringLiteral("Previous page"), titleRow);
  _title = new ElidedLabel(titleRow);
  _title->setAlignment(Qt::AlignCenter);
  // The row stands where the bar's own title would: it takes the bar's title look.
  const NorvaneTheme look = NorvaneStyle::themeOf(this);
  _title->setFont(NorvaneStyle::font(look.textTheme.titleLarge));
  _title->setColor(look.titleBar.foreground);
  _next = new IconButton(NorvaneIcon::arrowRightCircle, QStringLiteral("Next page"), titleRow);
  titleLayout->addWidget(_previous);
  titleLayout->addWidget(_title, 1);
  titleLayout->addWidget(_next);
  bar->setTitleWidget(titleRow);
  bar->addActionWidget(new HelpInfoButton(QStringLiteral("preview_controls"), bar));
  // Back goes through _back, which saves and leaves when it can and otherwise asks to discard.
  connect(bar, &TitleBar::backClicked, this, [this] { start(_back()); });
  // An id is only present when the form has a page on that side; _leave then saves and answers
  // with that id to open.
  connect(_previous, &IconButton::clicked, this, [this] {
    if (const auto id = _form.previousPageId())
      start(_leave(*id));
  });
  connect(_next, &IconButton::clicked, this, [this] {
    if (const auto id = _form.nextPageId())
      start(_leave(*id));
  });
  root->addWidget(bar);

  // Made without a parent; it ends up inside PageTurnKeys below.
  _scroll = new BodyScroll();
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setAccessibleName(QStringLiteral("Page form"));
  // The sideways bar is always off, so _fitPreview only has to allow for the vertical bar's width.
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(_scroll);
  auto *body = new QVBoxLayout(content);
  body->setContentsMargins(16, 8, 16, 28);
  body->setSpacing(8);

  // The preview box comes first; its stage is added later by _refreshPreview.
  body->addWidget(_buildPreview());
  auto *divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  body->addWidget(divider);

  body->addWidget(
      titledRow(content, heading(QStringLiteral("Label"), content), QStringLiteral("page_label")));
  _label = new QLineEdit(_form.label(), content);
  _label->setPlaceholderText(QStringLiteral("Optional"));
  _label->setAccessibleName(QStringLiteral("Label"));
  // The form's fields read at the size of the screen's body text, as the tale editor's do.
  const QFont fieldFont = NorvaneStyle::font(NorvaneStyle::themeOf(this).textTheme.bodyLarge);
  _label->setFont(fieldFont);
  body->addWidget(_label);

  // The page kind is read once here. It picks the titles and help ids, and only non-text pages get
  // the line-place selector, so _linePlace stays null for text pages and _refresh checks for that.
  const bool textPage = _form.scene().isTextPage();
  auto *lineRow = new QWidget(content);
  auto *lineLayout = new QHBoxLayout(lineRow);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  _lineTitle = heading(textPage ? QStringLiteral("Words") : QStringLiteral("Line"), lineRow);
  lineLayout->addWidget(_lineTitle);
  lineLayout->addWidget(
      new HelpInfoButton(textPage ? QStringLiteral("text_page") : QStringLiteral("line"), lineRow));
  lineLayout->addStretch(1);
  if (!textPage) {
    // Where the line stands: the chosen part is filled, whatever chose it.
    _linePlace =
        new PartSelector(QStringLiteral("Line place"), {QStringLiteral("Bottom"), QStringLiteral("Top")},
                         _form.scene().lineAtTop ? 1 : 0, lineRow);
    _linePlace->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    lineLayout->addWidget(_linePlace);
    connect(_linePlace, &PartSelector::chosenChanged, this, [this](int index) {
      // A choice equal to the form's current placement changes nothing and skips the refresh.
      if ((index == 1) == _form.scene().lineAtTop)
        return;
      _form.setLineAtTop(index == 1);
      _refresh();
    });
  }
  body->addWidget(lineRow);
  _line = new QPlainTextEdit(_form.line(), content);
  _line->setAccessibleName(textPage ? QStringLiteral("Words") : QStringLiteral("Line"));
  _line->setTabChangesFocus(true);
  _line->setFont(fieldFont);
  if (!textPage)
    _line->setPlaceholderText(QStringLiteral("Write something (optional)"));
  // The field grows from two to six text lines plus 16 px; with a line spacing of 20 px that is 56
  // to 136 px.
  const int lineHeight = _line->fontMetrics().lineSpacing();
  _line->setMinimumHeight(2 * lineHeight + 16);
  _line->setMaximumHeight(6 * lineHeight + 16);
  body->addWidget(_line);
  // A text page heads its media controls as its background; other pages just get a 12 px gap.
  if (textPage)
    body->addWidget(heading(QStringLiteral("Background"), content));
  else
    body->addSpacing(12);

  _mediaControls = new QWidget(content);
  _mediaControls->setObjectName(QStringLiteral("mediaControls"));
  auto *mediaLayout = new QVBoxLayout(_mediaControls);
  mediaLayout->setContentsMargins(0, 0, 0, 0);
  // The controls get a starter that runs their tasks detached, as every screen action is.
  _mediaView = new PageMediaControls(
      _mediaActions.get(), [](QCoro::Task<> task) { start(std::move(task)); },
      NorvaneTheme::forId(themeIdOf(_form.tale())), _mediaControls);
  mediaLayout->addWidget(_mediaView);
  body->addWidget(_mediaControls);

  body->addWidget(_buildBackTo());
  body->addWidget(_buildChoices());

  // _refresh shows this button only while the form can be left.
  _newPageButton = NorvaneStyle::outlinedButton(QStringLiteral("New page"), content);
  _newPageButton->setIcon(NorvaneIcons::icon(NorvaneIcon::add, palette().color(QPalette::ButtonText), 24));
  connect(_newPageButton, &QPushButton::clicked, this, [this] { start(_newPage()); });
  body->addWidget(_newPageButton);
  body->addStretch(1);

  _scroll->setWidget(content);
  // No actions are given here; _refresh installs the page-step actions each time it runs.
  _keys = new PageTurnKeys(_scroll, {}, {}, true, this);
  root->addWidget(_keys, 1);
  // The cover lies over the form body only, so the title bar stays visible while it is busy.
  _cover = new BusyCover(_keys);

  // _refresh never writes the label field, so this textChanged only carries the user's typing.
  connect(_label, &QLineEdit::textChanged, this, [this](const QString &text) {
    _form.setLabel(text);
    _refresh();
  });
  // Return in the single-line label moves on to the line field, as Tab would.
  connect(_label, &QLineEdit::returnPressed, this, [this] { _line->setFocus(Qt::TabFocusReason); });
  connect(_line, &QPlainTextEdit::textChanged, this, [this] {
    _form.setLine(_line->toPlainText());
    _refresh();
  });
}

// _stageBox is left empty here; the stage is created and sized in _refreshPreview and _fitPreview.
QWidget *PageEditorScreen::_buildPreview() {
  auto *box = new QWidget();
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  _stageBox = new QWidget(box);
  auto *stageLayout = new QHBoxLayout(_stageBox);
  stageLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_stageBox);

  auto *row = new QWidget(box);
  auto *rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  _theater = titledSwitch(QStringLiteral("Theater"), row);
  // Theater on means chrome off. While saving, the toggle leaves _chrome alone and _refresh puts
  // the switch back to match; the switch is disabled then anyway.
  connect(_theater, &QAbstractButton::toggled, this, [this](bool on) {
    if (!_form.saving())
      _chrome = !on;
    _refresh();
  });
  // Delete goes through _deletePage, which confirms first.
  _delete = new IconButton(NorvaneIcon::trash, QStringLiteral("Delete page"), row);
  connect(_delete, &IconButton::clicked, this, [this] { start(_deletePage()); });
  // Laid out as the form's other switches: in their column at the left, the delete
  // button at the row's end.
  rowLayout->addWidget(_theater, 1, Qt::AlignLeft);
  rowLayout->addWidget(_delete);
  layout->addWidget(row);
  return box;
}

// The back-to block: a switch, a note, and the fields (button words and a target page) that show
// only while the switch is on.
QWidget *PageEditorScreen::_buildBackTo() {
  auto *block = new QWidget();
  auto *layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  _backToSwitch = titledSwitch(QStringLiteral("Back to"), block);
  layout->addWidget(titledRow(block, _backToSwitch, QStringLiteral("two_choices")));
  _backToNote = subtitle(block);
  layout->addWidget(_backToNote);
  _backToFields = new QWidget(block);
  auto *fields = new QVBoxLayout(_backToFields);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->addWidget(NorvaneStyle::label(QStringLiteral("Button words"),
                                        NorvaneStyle::themeOf(this).textTheme.bodyMedium,
                                        NorvaneStyle::TextTone::onSurface, _backToFields));
  _backToWords = new QLineEdit(_form.backToWords(), _backToFields);
  _backToWords->setAccessibleName(QStringLiteral("Button words"));
  _backToWords->setFont(NorvaneStyle::font(NorvaneStyle::themeOf(this).textTheme.bodyLarge));
  fields->addWidget(_backToWords);
  _backToPicker = new PagePicker(_backToFields);
  // The picker draws page thumbnails through the caller's thumbFor.
  _backToPicker->thumbFor = _actions.thumbFor;
  _backToPicker->onChanged = [this](const QString &id) {
    _form.setBackToTarget(id);
    _refresh();
  };
  fields->addWidget(_backToPicker);
  layout->addWidget(_backToFields);

  // Turning back-to on may give the form default words. The field is only rewritten when its text
  // differs, so an unchanged field keeps its cursor.
  connect(_backToSwitch, &QAbstractButton::toggled, this, [this](bool on) {
    _form.setBackToOn(on);
    if (_backToWords->text() != _form.backToWords())
      _backToWords->setText(_form.backToWords());
    _refresh();
  });
  connect(_backToWords, &QLineEdit::textChanged, this, [this](const QString &text) {
    _form.setBackToWords(text);
    _refresh();
  });
  return block;
}

// The choices block: a switch, a note, one row per choice, a full note and the Add choice button.
// _refresh dims and disables all of it while back-to is on.
QWidget *PageEditorScreen::_buildChoices() {
  _choicesBlock = new QWidget();
  auto *layout = new QVBoxLayout(_choicesBlock);
  layout->setContentsMargins(0, 0, 0, 0);
  _choicesSwitch = titledSwitch(QStringLiteral("Choices"), _choicesBlock);
  layout->addWidget(titledRow(_choicesBlock, _choicesSwitch, QStringLiteral("two_choices")));
  _choicesNote = subtitle(_choicesBlock);
  layout->addWidget(_choicesNote);
  _choiceRowsBox = new QWidget(_choicesBlock);
  _choiceRowsLayout = new QVBoxLayout(_choiceRowsBox);
  _choiceRowsLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_choiceRowsBox);
  // _refresh shows this note only when the rows are shown and the form refuses another choice.
  _fullNote = NorvaneStyle::label(QStringLiteral("A page holds 10 choices."),
                                  NorvaneStyle::themeOf(this).textTheme.bodyMedium,
                                  NorvaneStyle::TextTone::onSurface, _choicesBlock);
  layout->addWidget(_fullNote);
  _addChoice = NorvaneStyle::outlinedButton(QStringLiteral("Add choice"), _choicesBlock);
  _addChoice->setIcon(NorvaneIcons::icon(NorvaneIcon::add, palette().color(QPalette::ButtonText), 24));
  layout->addWidget(_addChoice);

  connect(_choicesSwitch, &QAbstractButton::toggled, this, [this](bool on) {
    _form.setChoicesOn(on);
    _refresh();
  });
  // If the form refuses the choice, nothing changes. Otherwise _syncChoiceRows appends one row, so
  // _rows.last() is the new choice and the focus goes to its words.
  connect(_addChoice, &QPushButton::clicked, this, [this] {
    if (!_form.addChoice())
      return;
    _syncChoiceRows();
    _refresh();
    _rows.last().words->setFocus(Qt::TabFocusReason);
  });
  return _choicesBlock;
}

// One row widget per choice; rows only come and go with the count, their contents follow
// the form at every refresh, so a reorder keeps the widgets and moves the texts.
void PageEditorScreen::_syncChoiceRows() {
  // Surplus rows are removed from the end only. Row k always stays bound to choice k, and a
  // removal in the middle shows up as the later texts shifting up at the next refresh.
  while (_rows.size() > _form.choices().size()) {
    ChoiceRow row = _rows.takeLast();
    // Its own remove button may be the one being pressed: let the press end first.
    row.row->hide();
    row.row->deleteLater();
  }
  while (_rows.size() < _form.choices().size()) {
    // The index is captured once. The row's words, remove and picker handlers always act on that
    // position in the form's list, whatever text it now holds.
    const qsizetype index = _rows.size();
    ChoiceRow row;
    row.row = new QWidget(_choiceRowsBox);
    auto *layout = new QVBoxLayout(row.row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *line = new QHBoxLayout();
    row.handle = new IconButton(NorvaneIcon::dragHandle, QStringLiteral("Move choice"), row.row);
    // The handle's choiceRow property is how eventFilter tells a choice handle from other watched
    // controls and learns its row.
    row.handle->installEventFilter(this);
    row.handle->setProperty("choiceRow", int(index));
    auto *field = new QVBoxLayout();
    const NorvaneTheme look = NorvaneStyle::themeOf(this);
    row.name =
        NorvaneStyle::label(QString(), look.textTheme.labelLarge, NorvaneStyle::TextTone::onSurface, row.row);
    row.words = new QLineEdit(row.row);
    row.words->setFont(NorvaneStyle::font(look.textTheme.bodyLarge));
    field->addWidget(row.name);
    field->addWidget(row.words);
    row.remove = new IconButton(NorvaneIcon::close, QStringLiteral("Remove choice"), row.row);
    line->addWidget(row.handle);
    line->addLayout(field, 1);
    line->addWidget(row.remove);
    layout->addLayout(line);
    row.picker = new PagePicker(row.row);
    row.picker->thumbFor = _actions.thumbFor;
    layout->addWidget(row.picker);
    _choiceRowsLayout->addWidget(row.row);

    connect(row.words, &QLineEdit::textChanged, this, [this, index](const QString &text) {
      _form.setChoiceWords(index, text);
      _refresh();
    });
    // After the form removes choice index, the last row widget goes and the texts shift up. The
    // focus moves to Add choice because the pressed row may be the one removed.
    connect(row.remove, &IconButton::clicked, this, [this, index] {
      if (!_form.removeChoice(index))
        return;
      _syncChoiceRows();
      _refresh();
      _addChoice->setFocus(Qt::TabFocusReason);
    });
    row.picker->onChanged = [this, index](const QString &id) {
      _form.setChoiceTarget(index, id);
      _refresh();
    };
    _watchKeys(row.row);
    _colorTexts(row.row);
    _rows.append(row);
  }
  // Rows made after the form's later controls would come last in the Tab order: they go
  // between the "Choices" title row and "Add choice", in reading order.
  QWidget *previous = _choicesSwitch;
  // The help button in the Choices title row, when found, is the last stop before the rows;
  // otherwise the switch itself is.
  if (auto *help = _choicesSwitch->parentWidget()->findChild<HelpInfoButton *>())
    previous = help;
  for (const ChoiceRow &row : std::as_const(_rows)) {
    // Each row's focusable children are chained in the order findChildren lists them. Widgets with
    // a focus proxy are skipped so that focus is not chained through both a widget and its proxy.
    QList<QWidget *> controls = row.row->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(controls))
      if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
        QWidget::setTabOrder(previous, w);
        previous = w;
      }
  }
  // Add choice follows the last row's last control, or the title row when there are no rows.
  QWidget::setTabOrder(previous, _addChoice);
}

// Buttons and switches take Left and Right to move the focus; on this screen those keys
// step pages whenever the focus is not in a text field, so every such control is watched.
void PageEditorScreen::_watchKeys(QWidget *root) {
  // The root itself is included, so a watched stage or row widget that takes Tab focus is filtered
  // too.
  QList<QWidget *> all = root->findChildren<QWidget *>();
  all.prepend(root);
  for (QWidget *w : std::as_const(all))
    if ((w->focusPolicy() & Qt::TabFocus) && !isTextInput(w))
      w->installEventFilter(this);
}

// The screen's style sheet keeps its palette from plain labels and switches: they get the
// look's on-surface colour here. Texts with a colour of their own (a switch's subtitle)
// keep it.
void PageEditorScreen::_colorTexts(QWidget *root) {
  // The colour comes from the tale's theme, the same id NorvaneStyle::apply was given in the
  // constructor.
  const QColor color = NorvaneTheme::forId(themeIdOf(_form.tale())).colorScheme.onSurface;
  QList<QWidget *> texts;
  for (QLabel *label : root->findChildren<QLabel *>())
    texts.append(label);
  for (NorvaneSwitch *on : root->findChildren<NorvaneSwitch *>())
    texts.append(on);
  for (QWidget *w : std::as_const(texts)) {
    if (w->property(NorvaneStyle::kOwnTextColor).toBool())
      continue;
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
  }
}

// A step needs both a page on that side and the form allowing steps. These are the same tests that
// hide and disable the title-bar arrows, so a key never does what its arrow could not.
void PageEditorScreen::_stepKey(bool left) {
  const std::optional<QString> id = left ? _form.previousPageId() : _form.nextPageId();
  if (id && _form.stepsAllowed())
    start(_leave(*id));
}

// Only the form's list is reordered; the row widgets stay and _refresh moves the texts. The focus
// then goes to the handle at the destination: moving from 2 to 1 focuses row 1's handle, which now
// shows the moved choice.
void PageEditorScreen::_moveChoice(qsizetype from, qsizetype to) {
  if (!_form.reorderChoices(from, to))
    return;
  _refresh();
  _rows[to].handle->setFocus(Qt::TabFocusReason);
}

bool PageEditorScreen::eventFilter(QObject *watched, QEvent *event) {
  // Controls for which usesArrowKeys holds keep their arrows; for every other watched control a
  // bare Left or Right becomes a page step.
  if (event->type() == QEvent::KeyPress && !usesArrowKeys(watched)) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Only Ctrl, Shift, Alt and Meta count as held. The keypad modifier is masked out, so the
    // keypad's arrows also step pages.
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::NoModifier && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
      _stepKey(key->key() == Qt::Key_Left);
      return true;
    }
  }
  // The rest only concerns choice handles; any other watched object gets the default handling.
  auto *handle = qobject_cast<IconButton *>(watched);
  if (!handle || !handle->property("choiceRow").isValid())
    return QWidget::eventFilter(watched, event);
  const int index = handle->property("choiceRow").toInt();
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      // Up moves the row one place earlier and Down one place later. At either end nothing moves,
      // but the key is still taken so the focus stays on the handle.
      const int to = key == Qt::Key_Up ? index - 1 : index + 1;
      if (to >= 0 && to < _rows.size())
        _moveChoice(index, to);
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    // A press on a handle records its row; the matching release decides where it goes.
    _dragFrom = index;
  } else if (event->type() == QEvent::MouseButtonRelease && _dragFrom) {
    // The drag state is cleared on every release, whether or not a target row is found.
    const int from = *std::exchange(_dragFrom, std::nullopt);
    // The pointer is mapped into _choiceRowsBox, the parent of the rows, so it can be compared
    // with each row's geometry.
    const QPoint at =
        _choiceRowsBox->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
    // A release over the row it started from, or outside every row, moves nothing and falls
    // through to the default handling.
    for (int to = 0; to < _rows.size(); ++to)
      if (to != from && _rows[to].row->geometry().contains(at)) {
        _moveChoice(from, to);
        return true;
      }
  }
  return QWidget::eventFilter(watched, event);
}

void PageEditorScreen::_refresh() {
  const bool allowed = _form.stepsAllowed();
  _title->setText(_form.titleText());
  const std::optional<QString> previous = _form.previousPageId();
  const std::optional<QString> next = _form.nextPageId();
  _previous->setVisible(previous.has_value());
  _previous->setEnabled(allowed);
  _next->setVisible(next.has_value());
  _next->setEnabled(allowed);
  // A hidden or disabled step gives its key nothing to do.
  _keys->setActions([this] { _stepKey(true); }, [this] { _stepKey(false); });

  // The form's state is put into the controls quietly: their signals are the user's.
  if (_linePlace) {
    const QSignalBlocker quiet(_linePlace);
    _linePlace->setChosen(_form.scene().lineAtTop ? 1 : 0);
  }

  // Without another page to point to, both switches are disabled and their notes say so.
  const bool canAsk = _form.canAsk();
  const QList<TaleScene> others = _form.otherPages();
  {
    const QSignalBlocker quiet(_backToSwitch);
    _backToSwitch->setChecked(_form.backToShownOn());
  }
  _backToSwitch->setEnabled(canAsk);
  _backToNote->setText(canAsk ? QStringLiteral("One button. The choices below wait.")
                              : QStringLiteral("Add another page before this one can go back."));
  _backToFields->setVisible(_form.backToShownOn());
  _backToPicker->setPages(QStringLiteral("You are selecting a page to go back to from ") + _form.fromName() +
                              QLatin1Char('.'),
                          _form.tale(), others, _form.backToTarget());

  // With the back-to button on, the choices wait dimmed and keep their words.
  const bool dimmed = _form.backToShownOn();
  _choicesBlock->setEnabled(!dimmed);
  // The opacity effect is added once when dimming starts and removed when it ends. Qt deletes the
  // replaced effect, so effects do not pile up.
  if (dimmed && !_choicesBlock->graphicsEffect()) {
    auto *dim = new QGraphicsOpacityEffect(_choicesBlock);
    dim->setOpacity(0.4);
    _choicesBlock->setGraphicsEffect(dim);
  } else if (!dimmed && _choicesBlock->graphicsEffect()) {
    _choicesBlock->setGraphicsEffect(nullptr);
  }
  {
    const QSignalBlocker quiet(_choicesSwitch);
    _choicesSwitch->setChecked(_form.choicesShownOn());
  }
  _choicesSwitch->setEnabled(canAsk);
  _choicesNote->setText(canAsk ? QStringLiteral("Otherwise a tap turns the page.")
                               : QStringLiteral("Add another page before this one can branch."));
  const bool rowsShown = _form.choicesShownOn();
  _choiceRowsBox->setVisible(rowsShown);
  _fullNote->setVisible(rowsShown && !_form.canAddChoice());
  _addChoice->setVisible(rowsShown);
  _addChoice->setEnabled(_form.canAddChoice());
  const QString goNote =
      QStringLiteral("You are selecting a page to go to from ") + _form.fromName() + QLatin1Char('.');
  // The loop stops at the shorter of the row list and the choice list, so neither is indexed past
  // its end.
  for (qsizetype k = 0; k < _rows.size() && k < _form.choices().size(); ++k) {
    const ChoiceRow &row = _rows[k];
    const ChoiceDraft &draft = _form.choices()[k];
    row.name->setText(PageForm::choiceName(k));
    row.words->setAccessibleName(PageForm::choiceName(k));
    // The words are written only when they differ, and with signals blocked, so the user's cursor
    // is not reset and setChoiceWords is not called back.
    if (row.words->text() != draft.words) {
      const QSignalBlocker quiet(row.words);
      row.words->setText(draft.words);
    }
    // Remove buttons show only while there are more than two choices.
    row.remove->setVisible(_form.choices().size() > 2);
    row.picker->setPages(goNote, _form.tale(), others, draft.target);
  }

  _newPageButton->setVisible(_form.canLeave());
  {
    const QSignalBlocker quiet(_theater);
    _theater->setChecked(!_chrome);
  }
  _theater->setEnabled(!_form.saving());
  _delete->setEnabled(!_form.saving());
  // The cover reads Preparing while media are prepared and Saving otherwise.
  const bool preparing = _mediaActions && _mediaActions->preparing();
  const bool busy = _form.saving() || preparing;
  const QString busyText = preparing ? QStringLiteral("Preparing") : QStringLiteral("Saving");
  // setBusy is called only on a change of state or text. Going from saving straight to preparing,
  // for example, updates just the text.
  if (busy != _cover->isBusy() || (busy && _cover->text() != busyText))
    _cover->setBusy(busy, busyText);
  if (_mediaView)
    _mediaView->refresh();
  _refreshPreview();
}

void PageEditorScreen::_refreshPreview() {
  ReaderStageFields fields;
  fields.scene = _form.current();
  fields.media = _media;
  fields.videoFile = _videoFile;
  fields.chrome = _chrome;
  fields.onToggleChrome = [this] {
    if (_form.saving())
      return;
    _chrome = !_chrome;
    _refresh();
  };
  // Forward and back taps exist only when the preview helpers give a page. Every tap, choices
  // included, goes through _previewOpen, which checks previewMayOpen before leaving.
  if (const std::optional<QString> forward = previewForwardId(_form))
    fields.onNext = [this, id = *forward] { _previewOpen(id); };
  if (const std::optional<QString> back = previewBackId(_form))
    fields.onBack = [this, id = *back] { _previewOpen(id); };
  fields.onChoose = [this](const TaleChoice &choice) { _previewOpen(choice.next); };
  // A preview does not start playing on its own.
  fields.autoplay = false;
  fields.preview = true;

  // A new key means new media or new buttons: a fresh stage opens them from the start.
  const QString key = previewKey(fields.scene, _media);
  // A new stage is made on first use or when the key changes; the old one is deleted later. The
  // new stage is watched for page keys and sized before it gets its fields.
  if (!_stage || key != _stageKey) {
    if (_stage)
      _stage->deleteLater();
    _stage = new ReaderStage(_stageBox, _services, _actions.holds);
    _stage->setAccessibleName(QStringLiteral("Preview"));
    _stage->setTheme(NorvaneTheme::forId(themeIdOf(_form.tale())));
    _stageBox->layout()->addWidget(_stage);
    _watchKeys(_stage);
    _stageKey = key;
    _fitPreview();
  }
  _stage->setFields(std::move(fields));
}

// Sizes the stage from the window size and the width the form body leaves it. The stage is clipped
// to 12 px rounded corners, and the box's height is fixed to match.
void PageEditorScreen::_fitPreview() {
  if (!_stage)
    return;
  const QSize screen = window() ? window()->size() : size();
  // The form's width less its margins and a scroll bar, so the box never depends on
  // whether the bar shows (which itself depends on the box).
  const int available = width() - 32 - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _scroll);
  const QSize box =
      previewSize(screen, 0, available, int(std::lround(screen.height() * kPreviewHeightShare)));
  // Before the first layout the computed box can be empty; the stage is left as it is until a
  // later resize or show.
  if (box.isEmpty())
    return;
  _stage->setLayoutSize(screen);
  _stage->setFixedSize(box);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), 12, 12);
  _stage->setMask(QRegion(corners.toFillPolygon().toPolygon()));
  _stageBox->setFixedHeight(box.height());
}

void PageEditorScreen::_previewOpen(const QString &pageId) {
  if (!previewMayOpen(_form, pageId))
    return;
  start(_leave(pageId));
}

// The texts are coloured after the style sheet has polished them, and the preview is refitted to
// the shown size. The remaining steps run on the first show only.
void PageEditorScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _colorTexts(this); // after the style sheet has polished the texts
  _fitPreview();
  if (_shownOnce)
    return;
  _shownOnce = true;
  // The keyboard starts in the words, as in any form; the page keys still work from every
  // other control.
  _line->moveCursor(QTextCursor::End);
  _line->setFocus(Qt::OtherFocusReason);
  // Media hardware is loaded in the background, and any media problem passed in the request is
  // shown once.
  start(_mediaActions->loadHardware());
  if (!_mediaProblem.isEmpty())
    start(showStayMessage(this, _mediaProblem));
}

void PageEditorScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _fitPreview();
}

// Only the first result counts: later calls return at once, so a result already handed to the
// stack is never replaced.
void PageEditorScreen::_answer(const PageEditResult &result) {
  if (_answered)
    return;
  _answered = result;
  Q_EMIT answeredResult();
  if (PageStack *stack = PageStack::of(this))
    stack->answer(this, QVariant::fromValue(result));
}

// Saves the page and answers with where to go next: a page id to open, a kind of new page to
// create, or neither.
QCoro::Task<> PageEditorScreen::_leave(std::optional<QString> openId, std::optional<PageKind> createKind) {
  // While a photo or video is prepared the cover holds the screen; Escape waits too.
  if (!_form.canLeave() || _form.saving() || _answered || _mediaActions->preparing())
    co_return;
  // The result is taken from the form before the saving flag is set, and the saving flag blocks
  // every other way out.
  const PageEditResult result = _form.leaving(std::move(openId), createKind);
  _form.setSaving(true);
  _refresh();
  QPointer<PageEditorScreen> self(this);
  // Waiting one drawn frame lets the Saving cover appear before the save starts.
  auto drawn = nextFrameDrawn(this);
  co_await std::move(drawn);
  if (!self)
    co_return;
  bool saved = false;
  try {
    // A copy in this frame keeps the action alive should the screen go while it runs.
    const auto save = _actions.onSave;
    auto saving = save(result.scene);
    co_await std::move(saving);
    saved = true;
  } catch (const std::exception &e) {
    qCWarning(lcPageEditor) << "saving the page failed:" << e.what();
  }
  if (!self)
    co_return;
  // On success the screen answers and stays covered until the stack removes it.
  if (saved) {
    _answer(result); // the cover stays until the screen is gone
    co_return;
  }
  // On failure the form is editable again and the user is told the tale could not be saved.
  _form.setSaving(false);
  _refresh();
  auto telling = showStayMessage(this, QString::fromUtf8(kCouldNotSaveTale));
  co_await std::move(telling);
}

// Any leave, question or media preparation already under way makes Back do nothing.
QCoro::Task<> PageEditorScreen::_back() {
  if (_form.saving() || _asking || _answered || _mediaActions->preparing())
    co_return;
  // A page that can be left is saved and left; one that cannot is offered for discard.
  if (_form.canLeave()) {
    auto leaving = _leave();
    co_await std::move(leaving);
    co_return;
  }
  // _asking blocks a second question, and _deletePage, while this one is open.
  _asking = true;
  QPointer<PageEditorScreen> self(this);
  auto asking = Question<bool>()
                    .title(QStringLiteral("Discard this page?"))
                    .text(QStringLiteral("This page cannot be saved. Discard removes it from the tale."))
                    .button(QStringLiteral("Cancel"), false)
                    .button(QStringLiteral("Discard"), true)
                    .ask(this);
  const std::optional<bool> discard = co_await std::move(asking);
  if (!self)
    co_return;
  _asking = false;
  // A closed dialog gives no answer, which counts as Cancel and keeps the page.
  if (discard.value_or(false))
    _answer(_form.deleting());
}

QCoro::Task<bool> PageEditorScreen::handleBack() {
  auto backing = _back();
  co_await std::move(backing);
  // The stack must not pop the screen itself; it goes only through _answer.
  co_return false; // the screen leaves only through its own answer
}

QCoro::Task<> PageEditorScreen::_deletePage() {
  if (_form.saving() || _asking || _answered)
    co_return;
  _asking = true;
  QPointer<PageEditorScreen> self(this);
  // Pages that lead here are listed in the confirmation. When there are none, the confirm setting
  // is loaded, from the caller's action if given, and passed to confirmPageDelete.
  const QStringList lines = _form.pagesPointingHere();
  bool confirm = true;
  if (lines.isEmpty()) {
    const auto ask = _actions.confirmDelete;
    auto loading = ask ? ask() : ConfirmDelete::load();
    confirm = co_await std::move(loading);
    if (!self)
      co_return;
  }
  auto asking = confirmPageDelete(this, lines, confirm);
  const bool yes = co_await std::move(asking);
  if (!self)
    co_return;
  _asking = false;
  // A save that started while the question was open wins over the delete.
  if (yes && !_form.saving())
    _answer(_form.deleting());
}

QCoro::Task<> PageEditorScreen::_newPage() {
  if (!_form.canLeave() || _form.saving())
    co_return;
  QPointer<PageEditorScreen> self(this);
  // Asks which kind of page to add; a dismissed question adds nothing.
  auto asking = askPageKind(this);
  const std::optional<PageKind> kind = co_await std::move(asking);
  if (!self || !kind)
    co_return;
  // The current page is saved and the answer asks for a new page of that kind, with no page id to
  // open.
  start(_leave(std::nullopt, *kind));
}

// Pushes a new editor onto the stack that holds from and waits for its answer. There is no result
// when no stack holds from, when the screen answers nothing, or when the answer is not a
// PageEditResult.
QCoro::Task<std::optional<PageEditResult>> openPageEditor(QWidget *from, PageEditorRequest request,
                                                          PageEditorActions actions) {
  PageStack *stack = PageStack::of(from);
  if (!stack)
    co_return std::nullopt;
  auto *screen = new PageEditorScreen(std::move(request), std::move(actions));
  auto pushed = stack->pushForResult(screen);
  const std::optional<QVariant> answer = co_await std::move(pushed);
  if (!answer || !answer->canConvert<PageEditResult>())
    co_return std::nullopt;
  const PageEditResult result = answer->value<PageEditResult>();
  co_return result;
}
