#include "features/creator/ui/page_picker.h"

#include "features/creator/page_form.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/ui/title_bar.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

PagePickList::PagePickList(QString note, Tale tale, QList<TaleScene> pages, QString selectedId,
                           QWidget *parent)
    : QWidget(parent), _pages(std::move(pages)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new TitleBar(note, TitleBar::Leading::back, this);
  connect(bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  layout->addWidget(bar);
  _list = new QListWidget(this);
  _list->setAccessibleName(note);
  _list->setIconSize(QSize(64, 64));
  int selectedRow = 0;
  for (int row = 0; row < _pages.size(); ++row) {
    const TaleScene &page = _pages[row];
    auto *item = new QListWidgetItem(pickerPageName(tale, page), _list);
    item->setSizeHint(QSize(0, 64));
    if (page.id == selectedId)
      selectedRow = row;
  }
  if (!_pages.isEmpty())
    _list->setCurrentRow(selectedRow);
  layout->addWidget(_list, 1);
  connect(_list, &QListWidget::itemActivated, this,
          [this](QListWidgetItem *item) { _pick(_list->row(item)); });
  connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { _pick(_list->row(item)); });
  setFocusProxy(_list);
}

void PagePickList::_pick(int row) {
  if (row < 0 || row >= _pages.size() || _picked)
    return;
  _picked = _pages[row].id;
  Q_EMIT pickedPage(*_picked);
  if (PageStack *stack = PageStack::of(this))
    stack->answer(this, QVariant(*_picked));
}

QCoro::Task<std::optional<QString>> pickPage(QWidget *from, QString note, Tale tale, QList<TaleScene> pages,
                                             QString selectedId) {
  PageStack *stack = PageStack::of(from);
  if (!stack)
    co_return std::nullopt;
  auto *list = new PagePickList(std::move(note), std::move(tale), std::move(pages), std::move(selectedId));
  auto pushed = stack->pushForResult(list);
  const std::optional<QVariant> answer = co_await std::move(pushed);
  if (!answer || !answer->canConvert<QString>())
    co_return std::nullopt;
  co_return answer->toString();
}

PagePicker::PagePicker(QWidget *parent) : QPushButton(parent) {
  setProperty("norvaneButton", QStringLiteral("outlined"));
  setMinimumHeight(56);
  connect(this, &QPushButton::clicked, this, [this] { _open(); });
}

void PagePicker::setPages(const QString &note, const Tale &tale, const QList<TaleScene> &pages,
                          const QString &selectedId) {
  _note = note;
  _tale = tale;
  _pages = pages;
  const TaleScene *shown = nullptr;
  for (const TaleScene &page : _pages)
    if (page.id == selectedId)
      shown = &page;
  if (!shown && !_pages.isEmpty())
    shown = &_pages.first();
  _shownId = shown ? shown->id : QString();
  const QString name = shown ? pickerPageName(_tale, *shown) : QString();
  setText(QStringLiteral("Goes to: ") + fontMetrics().elidedText(name, Qt::ElideRight, 480));
  setAccessibleName(QStringLiteral("Goes to ") + name);
  setToolTip(_note);
  setEnabled(!_pages.isEmpty());
}

QCoro::Task<> PagePicker::_open() {
  QPointer<PagePicker> self(this);
  auto picking = pickPage(this, _note, _tale, _pages, _shownId);
  const std::optional<QString> picked = co_await std::move(picking);
  if (!self || !picked)
    co_return;
  if (onChanged)
    onChanged(*picked);
}
