#include "features/creator/ui/paths_screen.h"

#include "features/creator/tale_edit.h"
#include "features/creator/ui/flowchart_view.h"
#include "features/creator/ui/paths_one_path.h"
#include "features/creator/ui/paths_summary.h"
#include "features/home/ui/app_help_ui.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/focus_hand.h"
#include "shared/ui/part_selector.h"
#include "shared/ui/rows_in_view.h"
#include "shared/ui/title_bar.h"
#include "shared/ui/wrapped_words.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// What the notes measure in one font: each note's words, and their tops at the widths
// asked for. The screen keeps it while the notes stay the same, so a rebuild (another mode,
// a pick that leaves the notes as they were) does not measure thousands of notes again.
struct PathsNotesMeasures {
  QStringList notes;
  QFont font;
  QHash<QString, qreal> wordAdvances;
  QList<WrappedWords> wrapped;
  QHash<int, QList<int>> topsAt;
};

namespace {

// Every note in one label, each its own paragraph a small gap below the one before. A
// tale of thousands of pages has hundreds of notes: one widget per note took the window
// a second to build, and painting only the notes in view keeps scrolling them light.
class NotesText : public QLabel {
public:
  NotesText(std::shared_ptr<PathsNotesMeasures> measures, const NorvaneTextStyle &style)
      : _measures(std::move(measures)) {
    setObjectName(QStringLiteral("pathsNotesText"));
    // Plain before the text comes: a text of thousands of notes is not searched for markup.
    setTextFormat(Qt::PlainText);
    setText(_measures->notes.join(QLatin1Char('\n')));
    setWordWrap(true);
    setFont(NorvaneStyle::font(style));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, style.color);
    setPalette(p);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    _measure(width);
    return _tops.isEmpty() ? 0 : _tops.last();
  }
  QSize sizeHint() const override {
    const int w = width() > 0 ? width() : 320;
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void paintEvent(QPaintEvent *event) override {
    _measure(width());
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect wanted = event->rect();
    const QFontMetrics metrics(font());
    // Only the notes that cross the part being drawn; the tops are in order. Each is drawn
    // a line at a time as it was measured, so what shows is what the layout made room for.
    const QStringList &notes = _measures->notes;
    for (qsizetype i = rowAtY(_tops, wanted.top()); i < notes.size(); ++i) {
      if (_tops[i] > wanted.bottom())
        break;
      int y = _tops[i];
      for (const WrappedWords::Line &line : _measures->wrapped[i].lines(width())) {
        p.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   notes[i].mid(line.start, line.length));
        y += metrics.lineSpacing();
      }
    }
  }

private:
  static constexpr int kGap = 8;
  // Each note's top at the given width, and the end of the last one (its gap included).
  // The header is measured at a few widths in turn (its text column, the scroll area, the
  // drawing), so each width keeps its own; the words are measured once, at the first.
  void _measure(int width) const {
    if (width == _measuredWidth && _measures->font == font())
      return;
    _measuredWidth = width;
    PathsNotesMeasures &m = *_measures;
    if (m.font != font()) {
      m.font = font();
      m.wordAdvances.clear();
      m.wrapped.clear();
      m.topsAt.clear();
    }
    if (auto known = m.topsAt.constFind(width); known != m.topsAt.cend()) {
      _tops = *known;
      return;
    }
    const QFontMetrics metrics(font());
    if (m.wrapped.isEmpty()) {
      m.wrapped.reserve(m.notes.size());
      for (const QString &note : m.notes)
        m.wrapped.append(WrappedWords(note, QFontMetricsF(font()), m.wordAdvances));
    }
    const int line = metrics.height();
    const int step = metrics.lineSpacing();
    _tops.clear();
    _tops.reserve(m.notes.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < m.notes.size(); ++i) {
      _tops.append(y);
      y += (m.wrapped[i].lineCount(width) - 1) * step + line + kGap;
    }
    _tops.append(y);
    // The widths a header passes through while it is laid out, several with each way the
    // window is held: kept, so a rebuild measures none of them again.
    if (m.topsAt.size() >= 32)
      m.topsAt.clear();
    m.topsAt.insert(width, _tops);
  }

  std::shared_ptr<PathsNotesMeasures> _measures;
  mutable int _measuredWidth = -1;
  mutable QList<int> _tops;
};

// Starts a screen action without waiting for it; its failure is logged.
void start(QCoro::Task<> task) {
  startDetached(std::move(task), "the paths summary");
}

std::optional<QString> themeIdOf(const Tale &tale) {
  return tale.themeId.isEmpty() ? std::nullopt : std::optional<QString>(tale.themeId);
}

} // namespace

PathsScreen::PathsScreen(Tale tale, std::shared_ptr<TaleEditStore> store, QWidget *parent)
    : QWidget(parent), _tale(std::move(tale)), _store(std::move(store)) {
  setObjectName(QStringLiteral("PathsScreen"));
  NorvaneStyle::apply(this, themeIdOf(_tale));

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _bar = new TitleBar(QStringLiteral("Paths"), TitleBar::Leading::back);
  connect(_bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  _bar->addActionWidget(new HelpInfoButton(QStringLiteral("paths")));
  column->addWidget(_bar);

  _body = new QWidget(this);
  _bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, _body);
  _bodyLayout->setContentsMargins(0, 0, 0, 0);
  _bodyLayout->setSpacing(0);
  column->addWidget(_body, 1);
  _rebuild();
}

void PathsScreen::pick(const QString &pageId, int index) {
  _state.pick(pageId, index);
  _rebuild();
}

QCoro::Task<> PathsScreen::openSummary(int number) {
  const std::optional<qsizetype> index = summaryPageIndex(_tale, number);
  // One summary at a time: a second tap while the first one's media are read does nothing.
  if (!index || _summaryOpening)
    co_return;
  _summaryOpening = true;
  QPointer<PathsScreen> self(this);
  std::optional<QString> answer;
  try {
    auto asking = showFlowchartSummary(this, number, _tale.scenes[*index], _store, _tale, _services);
    answer = co_await std::move(asking);
  } catch (...) {
    if (self)
      self->_summaryOpening = false;
    throw;
  }
  if (!self)
    co_return;
  _summaryOpening = false;
  if (!answer || !isVisible())
    co_return;
  if (PageStack *stack = PageStack::of(this))
    stack->answer(this, *answer);
}

void PathsScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _place();
}

void PathsScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _place();
}

void PathsScreen::_rebuild() {
  // Keep the keyboard where it was: the rebuilt control has the same name.
  QString focused;
  if (QWidget *now = focusWidget(); now && isAncestorOf(now))
    focused = now->objectName();

  // The analysis follows the picks only: a new mode keeps it.
  if (!_reportPicks || *_reportPicks != _state.picks) {
    _report = _state.report(_tale);
    _reportPicks = _state.picks;
  }
  // The old header and main area leave the screen at once (a button of theirs may be
  // what was pressed, so they are deleted later).
  const auto drop = [this](QWidget *old) {
    if (!old)
      return;
    _bodyLayout->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  };
  drop(_headerScroll);
  QWidget *oldMain = std::exchange(_main, nullptr);
  if (oldMain && oldMain != _flowchart && _state.flowchart) {
    // The one path waits hidden behind the flowchart: coming back shows it at once, where
    // it was left.
    _bodyLayout->removeWidget(oldMain);
    oldMain->hide();
    _keptPath = oldMain;
  } else {
    drop(oldMain);
  }
  _headerScroll = new QScrollArea;
  _headerScroll->setObjectName(QStringLiteral("pathsHeader"));
  _headerScroll->setWidgetResizable(true);
  _headerScroll->setFrameShape(QFrame::NoFrame);
  _headerScroll->setFocusPolicy(Qt::NoFocus);
  _headerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _headerScroll->setWidget(_header());

  if (_state.flowchart) {
    auto *chart = new TaleFlowchart;
    chart->setObjectName(QStringLiteral("flowchart"));
    chart->setAccessibleName(QStringLiteral("Flowchart"));
    chart->setTheme(NorvaneStyle::themeOf(this));
    // Laid out on a worker: a tale of thousands of pages takes a noticeable while.
    startDetached(chart->showTale(_tale, _report.notes, _state.vertical), "Laying out the flowchart");
    connect(chart, &TaleFlowchart::pageTapped, this, [this](int number) { start(openSummary(number)); });
    _flowchart = chart;
    _main = chart;
  } else {
    _flowchart = nullptr;
    if (_keptPath && _pathPicks == _state.picks) {
      _main = std::exchange(_keptPath, nullptr);
    } else {
      drop(std::exchange(_keptPath, nullptr));
      _main = _onePath();
      _pathPicks = _state.picks;
    }
  }
  // Sized before the layout places them: laid out first at whatever size they were made
  // with, the notes were measured again at a run of passing widths.
  _place();
  _bodyLayout->addWidget(_headerScroll);
  _bodyLayout->addWidget(_main, 1);
  // Shown now, not on the next turn of the event loop, so the keyboard can go back to them.
  _headerScroll->show();
  _main->show();
  _place();

  if (!focused.isEmpty()) {
    // A button of the path is made only near the view: its step is made first.
    auto *path = qobject_cast<PathsOnePath *>(_main);
    if (const QStringList parts = focused.split(QLatin1Char(':'));
        path && parts.size() == 3 && parts[0] == QLatin1String("choice"))
      path->showStep(parts[1].toLongLong());
    if (auto *again = findChild<QWidget *>(focused); again && again->focusPolicy() != Qt::NoFocus) {
      again->setFocus(Qt::TabFocusReason);
      if (path && path->isAncestorOf(again))
        path->ensureWidgetVisible(again, 0, 24);
    }
  }
  emit rebuilt();
}

void PathsScreen::_place() {
  // Placed once shown: before, the screen has whatever size it was made with, and the notes
  // would be measured at widths never seen.
  if (!_headerScroll || !isVisible())
    return;
  _beside = pathsHeaderBeside(QSizeF(size()));
  if (_notesScroll) {
    // Above the main area the notes scroll inside a quarter of the height; beside it they
    // scroll inside what the column has left once the summary and the selectors are in:
    // the selectors and the main area stay in view however many notes there are (measured
    // as if the column's scroll bar were showing, for a column too short even so).
    const int bar = _beside ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int columnWidth = _beside ? int(pathsHeaderWidth(width())) : width();
    const int textWidth = qMax(1, columnWidth - 40 - bar);
    QWidget *notes = _notesScroll->widget();
    const int full =
        notes->hasHeightForWidth() ? notes->heightForWidth(textWidth) : notes->sizeHint().height();
    int room = height() / 4;
    if (_beside) {
      _notesScroll->setFixedHeight(0);
      QWidget *header = _headerScroll->widget();
      const int rest = header->hasHeightForWidth() ? header->heightForWidth(qMax(1, columnWidth - bar))
                                                   : header->sizeHint().height();
      room = height() - (_body->y() > 0 ? _body->y() : _bar->sizeHint().height()) - rest;
    }
    const int shown = qMin(full, qMax(80, room));
    _notesScroll->setFixedHeight(shown);
    const bool scrolls = shown < full;
    _notesScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _notesScroll->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
  }
  if (_beside) {
    _bodyLayout->setDirection(QBoxLayout::LeftToRight);
    _headerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _headerScroll->setMinimumHeight(0);
    _headerScroll->setMaximumHeight(QWIDGETSIZE_MAX);
    _headerScroll->setFixedWidth(int(pathsHeaderWidth(width())));
  } else {
    _bodyLayout->setDirection(QBoxLayout::TopToBottom);
    _headerScroll->setMinimumWidth(0);
    _headerScroll->setMaximumWidth(QWIDGETSIZE_MAX);
    _headerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget *header = _headerScroll->widget();
    const int wanted =
        header->hasHeightForWidth() ? header->heightForWidth(qMax(1, width())) : header->sizeHint().height();
    _headerScroll->setFixedHeight(wanted);
  }
}

QWidget *PathsScreen::_header() {
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  auto *header = new QWidget;
  auto *v = new QVBoxLayout(header);
  v->setContentsMargins(20, 16, 20, 8);
  v->setSpacing(0);
  NorvaneTextStyle summaryStyle = theme.textTheme.headlineSmall.withWeight(600);
  summaryStyle.family = NorvaneTheme::fontFamily();
  QLabel *summary =
      NorvaneStyle::label(_report.summary(), summaryStyle.withColor(theme.colorScheme.onSurface));
  summary->setObjectName(QStringLiteral("pathsSummary"));
  v->addWidget(summary);
  _notesScroll = nullptr;
  if (!_report.notes.isEmpty()) {
    v->addSpacing(12);
    const NorvaneTextStyle noteStyle =
        theme.textTheme.bodyLarge.withColor(theme.colorScheme.onSurface).withHeight(1.35);
    if (!_notesMeasures || _notesMeasures->notes != _report.notes)
      _notesMeasures =
          std::make_shared<PathsNotesMeasures>(PathsNotesMeasures{_report.notes, {}, {}, {}, {}});
    auto *notes = new NotesText(_notesMeasures, noteStyle);
    // Its height is set where the header is placed.
    _notesScroll = new QScrollArea;
    _notesScroll->setObjectName(QStringLiteral("pathsNotes"));
    _notesScroll->setAccessibleName(QStringLiteral("Notes"));
    _notesScroll->setWidgetResizable(true);
    _notesScroll->setFrameShape(QFrame::NoFrame);
    _notesScroll->setFocusPolicy(Qt::NoFocus);
    _notesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _notesScroll->setWidget(notes);
    v->addWidget(_notesScroll);
  }
  v->addSpacing(12);
  v->addWidget(_selector(QStringLiteral("Show"), QStringLiteral("One path"), QStringLiteral("Flowchart"),
                         _state.flowchart, [this](bool flowchart) {
                           _state.chooseFlowchart(flowchart, !pathsHeaderBeside(QSizeF(window()->size())));
                           _rebuild();
                         }));
  if (_state.flowchart) {
    v->addSpacing(12);
    v->addWidget(_selector(QStringLiteral("Direction"), QStringLiteral("Horizontal"),
                           QStringLiteral("Vertical"), _state.vertical, [this](bool vertical) {
                             _state.vertical = vertical;
                             _rebuild();
                           }));
  }
  v->addStretch(1);
  return header;
}

QWidget *PathsScreen::_selector(const QString &name, const QString &off, const QString &on, bool chosen,
                                std::function<void(bool)> choose) {
  // The kit's exclusive parts: a click, a key or an accessibility action all choose.
  auto *selector = new PartSelector(name, {off, on}, chosen ? 1 : 0);
  connect(selector, &PartSelector::chosenChanged, this, [choose](int index) { choose(index == 1); });
  return selector;
}

QWidget *PathsScreen::_onePath() {
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  PathsOnePath::Looks looks;
  looks.title = theme.textTheme.titleMedium.withColor(theme.colorScheme.onSurface);
  looks.title.family = NorvaneTheme::fontFamily();
  QColor faded = theme.colorScheme.onSurface;
  faded.setAlphaF(0.7f);
  looks.words = theme.textTheme.bodyLarge.withColor(faded);
  looks.ends = theme.textTheme.bodyLarge.withColor(theme.colorScheme.primary);
  return new PathsOnePath(_report.path, looks, [this](const QString &id, int index) { pick(id, index); });
}

bool PathsScreen::focusNextPrevChild(bool next) {
  auto *path = qobject_cast<PathsOnePath *>(_main);
  QWidget *focused = QApplication::focusWidget();
  if (!path || path->isHidden() || !focused || !isAncestorOf(focused))
    return QWidget::focusNextPrevChild(next);
  const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  if (path->isAncestorOf(focused)) {
    if (path->moveFocus(focused, next, reason))
      return true;
  } else {
    if (!QWidget::focusNextPrevChild(next))
      return false;
    // Rows stand in the window's chain where they were made, not where they are read: the
    // way in goes to the path's first button (or its last, going back).
    QWidget *landed = QApplication::focusWidget();
    if (!landed || !path->isAncestorOf(landed) || path->moveFocus(nullptr, next, reason))
      return true;
  }
  // Out of the path: on along the chain to the first control outside it.
  focusNextOutside(QApplication::focusWidget(), path, next, reason);
  return true;
}
