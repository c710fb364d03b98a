#include "features/creator/ui/paths_screen.h"

#include "features/creator/tale_edit.h"
#include "features/creator/ui/flowchart_view.h"
#include "features/creator/ui/paths_summary.h"
#include "features/home/ui/app_help_ui.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/part_selector.h"
#include "shared/ui/title_bar.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

// What the notes measure in one font: each note's advance, and their tops at the widths
// asked for. The screen keeps it while the notes stay the same, so a rebuild (another mode,
// a pick that leaves the notes as they were) does not measure thousands of notes again.
struct PathsNotesMeasures {
  QStringList notes;
  QFont font;
  QList<int> advances;
  QHash<int, QList<int>> topsAt;
};

namespace {

// Every note in one label, each its own paragraph a small gap below the one before. A
// tale of thousands of pages has hundreds of notes: one widget per note took the window
// a second to build, and painting only the notes in view keeps scrolling them light.
class NotesText : public QLabel {
public:
  NotesText(std::shared_ptr<PathsNotesMeasures> measures, const NorvaneTextStyle &style)
      : _notes(measures->notes), _measures(std::move(measures)) {
    setObjectName(QStringLiteral("pathsNotesText"));
    // Plain before the text comes: a text of thousands of notes is not searched for markup.
    setTextFormat(Qt::PlainText);
    setText(_notes.join(QLatin1Char('\n')));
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
    // Only the notes that cross the part being drawn; the tops are in order.
    auto first = std::upper_bound(_tops.cbegin(), _tops.cend(), wanted.top());
    for (qsizetype i = std::max<qsizetype>(0, first - _tops.cbegin() - 1); i < _notes.size(); ++i) {
      if (_tops[i] > wanted.bottom())
        break;
      p.drawText(QRect(0, _tops[i], width(), _tops[i + 1] - _tops[i]), Qt::TextWordWrap, _notes[i]);
    }
  }

private:
  static constexpr int kGap = 8;
  // Each note's top at the given width, and the end of the last one (its gap included).
  // The header is measured at a few widths in turn (its text column, the scroll area, the
  // drawing), so each width keeps its own; a note narrower than the width is one line
  // without laying it out.
  void _measure(int width) const {
    if (width == _measuredWidth && _measures->font == font())
      return;
    _measuredWidth = width;
    PathsNotesMeasures &m = *_measures;
    if (m.font != font()) {
      m.font = font();
      m.advances.clear();
      m.topsAt.clear();
    }
    if (auto known = m.topsAt.constFind(width); known != m.topsAt.cend()) {
      _tops = *known;
      return;
    }
    const QFontMetrics metrics(font());
    if (m.advances.isEmpty()) {
      m.advances.reserve(_notes.size());
      for (const QString &note : _notes)
        m.advances.append(metrics.horizontalAdvance(note));
    }
    const QRect room(0, 0, std::max(1, width), INT_MAX);
    const int line = metrics.boundingRect(room, Qt::TextWordWrap, QStringLiteral("Pg")).height();
    _tops.clear();
    _tops.reserve(_notes.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < _notes.size(); ++i) {
      _tops.append(y);
      const bool oneLine = m.advances[i] <= width && !_notes[i].contains(QLatin1Char('\n'));
      y += (oneLine ? line : metrics.boundingRect(room, Qt::TextWordWrap, _notes[i]).height()) + kGap;
    }
    _tops.append(y);
    if (m.topsAt.size() >= 8)
      m.topsAt.clear();
    m.topsAt.insert(width, _tops);
  }

  QStringList _notes;
  std::shared_ptr<PathsNotesMeasures> _measures;
  mutable int _measuredWidth = -1;
  mutable QList<int> _tops;
};

// Buttons in rows that wrap to the width given, `gap` apart both ways.
class WrapRow : public QLayout {
public:
  explicit WrapRow(QWidget *parent, int gap) : QLayout(parent), _gap(gap) { setContentsMargins(0, 0, 0, 0); }
  ~WrapRow() override { qDeleteAll(_items); }
  void addItem(QLayoutItem *item) override { _items.append(item); }
  int count() const override { return int(_items.size()); }
  QLayoutItem *itemAt(int index) const override { return _items.value(index); }
  QLayoutItem *takeAt(int index) override {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect &rect) override {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (const QLayoutItem *item : _items)
      size = size.expandedTo(item->minimumSize());
    return size;
  }

private:
  int _arrange(const QRect &rect, bool place) const {
    int x = rect.x(), y = rect.y(), rowHeight = 0;
    for (QLayoutItem *item : _items) {
      const QSize hint = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
      if (x > rect.x() && x + hint.width() > rect.right() + 1) {
        x = rect.x();
        y += rowHeight + _gap;
        rowHeight = 0;
      }
      if (place)
        item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + _gap;
      rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
  }

  QList<QLayoutItem *> _items;
  int _gap;
};

// Words shown in at most two lines, the second ending in "…" when they do not fit.
class TwoLineWords : public QWidget {
public:
  TwoLineWords(QString text, const NorvaneTextStyle &style) : _text(std::move(text)), _color(style.color) {
    setFont(NorvaneStyle::font(style));
    setAccessibleName(_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * double(_lines(width).size())));
  }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  QSize minimumSizeHint() const override { return {40, heightForWidth(40)}; }
  // The lines drawn at the current width.
  QStringList lines() const { return _lines(width()); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(_color);
    const QFontMetricsF metrics(font());
    double y = metrics.ascent();
    for (const QString &line : lines()) {
      painter.drawText(QPointF(0, y), line);
      y += metrics.lineSpacing();
    }
  }

private:
  QStringList _lines(int width) const {
    QStringList out;
    if (width <= 0 || _text.isEmpty())
      return out;
    const QFontMetricsF metrics(font());
    QTextLayout layout(_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
      QTextLine line = layout.createLine();
      if (!line.isValid())
        break;
      line.setLineWidth(width);
      QString piece = _text.mid(line.textStart(), line.textLength());
      const bool more = line.textStart() + line.textLength() < _text.size();
      if (i == 1 && more)
        piece = metrics.elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      out << piece.trimmed();
    }
    layout.endLayout();
    return out;
  }

  QString _text;
  QColor _color;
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
    // The one path waits hidden behind the flowchart: taking thousands of widgets out of
    // the screen holds the window for a long moment, and coming back shows it at once.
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

  if (!focused.isEmpty())
    if (auto *again = findChild<QWidget *>(focused); again && again->focusPolicy() != Qt::NoFocus)
      again->setFocus(Qt::TabFocusReason);
  emit rebuilt();
}

void PathsScreen::_place() {
  if (!_headerScroll)
    return;
  _beside = pathsHeaderBeside(QSizeF(size()));
  if (_notesScroll) {
    // Beside the main area the whole header column scrolls, so the notes take their full
    // height (measured as if the column's scroll bar were showing). Above it the notes
    // scroll inside a quarter of the height: the selectors and the main area stay in view
    // however many notes there are.
    const int bar = _beside ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int textWidth = qMax(1, (_beside ? int(pathsHeaderWidth(width())) : width()) - 40 - bar);
    QWidget *notes = _notesScroll->widget();
    const int full =
        notes->hasHeightForWidth() ? notes->heightForWidth(textWidth) : notes->sizeHint().height();
    const int shown = _beside ? full : qMin(full, qMax(80, height() / 4));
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
      _notesMeasures = std::make_shared<PathsNotesMeasures>(PathsNotesMeasures{_report.notes, {}, {}, {}});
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
  NorvaneTextStyle titleStyle = theme.textTheme.titleMedium.withColor(theme.colorScheme.onSurface);
  titleStyle.family = NorvaneTheme::fontFamily();
  QColor faded = theme.colorScheme.onSurface;
  faded.setAlphaF(0.7f);
  const NorvaneTextStyle wordsStyle = theme.textTheme.bodyLarge.withColor(faded);
  const NorvaneTextStyle endsStyle = theme.textTheme.bodyLarge.withColor(theme.colorScheme.primary);

  auto *scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("onePath"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *list = new QWidget;
  auto *v = new QVBoxLayout(list);
  v->setContentsMargins(20, 8, 20, 32);
  v->setSpacing(0);
  for (qsizetype i = 0; i < _report.path.size(); ++i) {
    const TalePathStep &step = _report.path[i];
    if (step.loopsTo) {
      QLabel *loop = NorvaneStyle::label(QStringLiteral("Returns to page %1").arg(*step.loopsTo), titleStyle);
      loop->setObjectName(QStringLiteral("pathLoop"));
      v->addWidget(loop);
      v->addSpacing(16);
      continue;
    }
    TaleScene named;
    named.id = step.id;
    named.text = step.text;
    if (!step.label.isEmpty())
      named.label = step.label;
    QLabel *title = NorvaneStyle::label(pageCallName(named, step.number), titleStyle);
    title->setObjectName(QStringLiteral("pathTitle"));
    v->addWidget(title);
    if (!step.label.isEmpty() && !step.text.isEmpty()) {
      auto *words = new TwoLineWords(step.text, wordsStyle);
      words->setObjectName(QStringLiteral("pathWords"));
      v->addWidget(words);
    }
    if (step.choices) {
      v->addSpacing(8);
      auto *buttons = new QWidget;
      auto *row = new WrapRow(buttons, 8);
      for (qsizetype b = 0; b < step.choices->size(); ++b) {
        const QString words = step.choices->at(b).trimmed();
        const QString shown = words.isEmpty() ? QStringLiteral("\u2026") : words;
        QPushButton *button = b == step.chosen ? NorvaneStyle::filledButton(shown, buttons)
                                               : NorvaneStyle::outlinedButton(shown, buttons);
        button->setObjectName(QStringLiteral("choice:%1:%2").arg(i).arg(b));
        button->setAccessibleName(words.isEmpty() ? QStringLiteral("Button %1").arg(b + 1) : words);
        button->setCheckable(true);
        button->setChecked(b == step.chosen);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        const QString id = step.id;
        const int index = int(b);
        // Whatever checks it (a click, a key, an accessibility action) picks it; the picked one
        // stays picked.
        connect(button, &QPushButton::toggled, this, [this, id, index, button](bool on) {
          if (on)
            pick(id, index);
          else
            button->setChecked(true);
        });
        row->addWidget(button);
      }
      v->addWidget(buttons);
    }
    if (step.ends) {
      v->addSpacing(4);
      QLabel *ends = NorvaneStyle::label(QStringLiteral("Ends here"), endsStyle);
      ends->setObjectName(QStringLiteral("pathEnds"));
      v->addWidget(ends);
    }
    v->addSpacing(16);
  }
  v->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}
