/*
 * Implements the widget-free page editor form. The constructor copies the page's words, label,
 * choices and back-to link into editable fields. Setters accept only ids of other pages as
 * targets, so every stored target is one the page picker can show. current() then rebuilds the
 * page from those fields, and leaving() and deleting() wrap the built page or the held page as the
 * editor's answer.
 */
#include "features/creator/page_form.h"

namespace {

const QString emDash = QStringLiteral(" \u2014 ");

} // namespace

// A page without choices still gets two rows, aimed at the first two other pages. With pages [A
// (this), B] both rows aim at B; with no other page both aim at A's own id.
PageForm::PageForm(Tale tale, TaleScene page) : _tale(std::move(tale)), _scene(std::move(page)) {
  _line = _scene.text;
  _label = _scene.label.value_or(QString());
  _asking = _scene.asksChoice();
  const bool hasBackTo = _scene.backToNext.has_value() && !_scene.backToNext->isEmpty();
  _backToOn = hasBackTo;
  // With no back-to link, the words start as "Back", so switching it on later shows a usable
  // label.
  _backToWords = hasBackTo ? _scene.backToText.value_or(QString()) : QStringLiteral("Back");
  // An empty id is never another page, so a missing link falls back to the first other page.
  _backToTarget = _shownTarget(hasBackTo ? *_scene.backToNext : QString());

  const QList<TaleScene> others = otherPages();
  if (_asking) {
    for (const TaleChoice &choice : _scene.choices)
      _choices.append(ChoiceDraft{choice.text, _shownTarget(choice.next)});
  } else {
    const QString first = others.isEmpty() ? _scene.id : others[0].id;
    const QString second = others.size() >= 2 ? others[1].id : first;
    _choices = {ChoiceDraft{QString(), first}, ChoiceDraft{QString(), second}};
  }
}

// The id and kind of the held page are kept, so a replacement scene cannot move or retype the
// page.
void PageForm::setScene(TaleScene scene) {
  scene.id = _scene.id;
  scene.kind = _scene.kind;
  _scene = std::move(scene);
}

void PageForm::setLineAtTop(bool top) {
  _scene.lineAtTop = top;
}

QList<TaleScene> PageForm::otherPages() const {
  QList<TaleScene> others;
  for (const TaleScene &page : _tale.scenes)
    if (page.id != _scene.id)
      others.append(page);
  return others;
}

bool PageForm::_isOtherPage(const QString &pageId) const {
  if (pageId == _scene.id)
    return false;
  for (const TaleScene &page : _tale.scenes)
    if (page.id == pageId)
      return true;
  return false;
}

// Example: with pages [A (this), B, C], an unknown or deleted target "X" becomes "B"; with only A
// it becomes "A".
QString PageForm::_shownTarget(const QString &pageId) const {
  if (_isOtherPage(pageId))
    return pageId;
  for (const TaleScene &page : _tale.scenes)
    if (page.id != _scene.id)
      return page.id;
  return _scene.id;
}

bool PageForm::canAsk() const {
  for (const TaleScene &page : _tale.scenes)
    if (page.id != _scene.id)
      return true;
  return false;
}

bool PageForm::canLeave() const {
  if (_scene.isTextPage())
    return !_line.trimmed().isEmpty();
  return _scene.video.has_value() || _scene.image.has_value();
}

bool PageForm::canAddChoice() const {
  return _choices.size() < maxChoices;
}

void PageForm::setBackToOn(bool on) {
  // Without another page the switch is not shown on, so the change is dropped rather than stored.
  if (!canAsk())
    return;
  _backToOn = on;
  if (on && _backToWords.trimmed().isEmpty())
    _backToWords = QStringLiteral("Back");
}

void PageForm::setBackToTarget(const QString &pageId) {
  if (_isOtherPage(pageId))
    _backToTarget = pageId;
}

void PageForm::setChoicesOn(bool on) {
  if (canAsk())
    _asking = on;
}

void PageForm::setChoiceWords(qsizetype row, const QString &words) {
  if (row >= 0 && row < _choices.size())
    _choices[row].words = words;
}

void PageForm::setChoiceTarget(qsizetype row, const QString &pageId) {
  if (row >= 0 && row < _choices.size() && _isOtherPage(pageId))
    _choices[row].target = pageId;
}

bool PageForm::addChoice() {
  if (!canAddChoice())
    return false;
  _choices.append(ChoiceDraft{QString(), _shownTarget(QString())});
  return true;
}

bool PageForm::removeChoice(qsizetype row) {
  // Two rows are the floor, the same count the constructor starts a non-asking page with.
  if (_choices.size() <= 2 || row < 0 || row >= _choices.size())
    return false;
  _choices.removeAt(row);
  return true;
}

bool PageForm::reorderChoices(qsizetype from, qsizetype to) {
  const qsizetype count = _choices.size();
  if (from == to || from < 0 || to < 0 || from >= count || to >= count)
    return false;
  _choices.move(from, to);
  return true;
}

QString PageForm::choiceName(qsizetype row) {
  static const char *const ordinals[] = {"First", "Second", "Third", "Fourth", "Fifth"};
  // Rows 0 to 4 get ordinals ("First choice"), and row 5 onwards gets a number ("Choice 6").
  if (row >= 0 && row < 5)
    return QString::fromLatin1(ordinals[row]) + QStringLiteral(" choice");
  return QStringLiteral("Choice ") + QString::number(row + 1);
}

qsizetype PageForm::position() const {
  for (qsizetype i = 0; i < _tale.scenes.size(); ++i)
    if (_tale.scenes[i].id == _scene.id)
      return i;
  return -1;
}

QString PageForm::titleText() const {
  const qsizetype i = position();
  // A page missing from the tale is titled as if it were first, rather than as page 0.
  return pageListName(i < 0 ? 1 : int(i) + 1, int(_tale.scenes.size()));
}

QString PageForm::fromName() const {
  const qsizetype i = position();
  const QString page = QStringLiteral("Page ") + QString::number(i < 0 ? 1 : i + 1);
  const QString label = _label.trimmed();
  return label.isEmpty() ? page : page + emDash + label;
}

std::optional<QString> PageForm::previousPageId() const {
  const qsizetype i = position();
  // No previous step from index 0 or from the tale's start page, even when the start page is not
  // first.
  if (i <= 0 || _scene.id == _tale.start)
    return std::nullopt;
  return _tale.scenes[i - 1].id;
}

std::optional<QString> PageForm::nextPageId() const {
  const qsizetype i = position();
  if (i < 0 || i + 1 >= _tale.scenes.size())
    return std::nullopt;
  return _tale.scenes[i + 1].id;
}

QStringList PageForm::pagesPointingHere() const {
  return pagesPointingAt(_tale, _scene.id);
}

TaleScene PageForm::named(const TaleScene &page) const {
  const QString label = _label.trimmed();
  if (label.isEmpty())
    return page.copyWith({.text = _line, .clearLabel = true});
  return page.copyWith({.text = _line, .label = label});
}

TaleScene PageForm::current() const {
  // Fields are applied in order: label and words, then choices, then the back-to link, then next.
  TaleScene page = named(_scene);
  // Only what the switches show is saved: with no other page both show off.
  if (choicesShownOn()) {
    QList<TaleChoice> choices;
    for (const ChoiceDraft &draft : _choices)
      choices.append(TaleChoice{draft.words, draft.target});
    // Asking a choice clears next, so a page never has both choices and a single next page.
    page = page.copyWith({.choices = choices, .clearNext = true});
  } else {
    page = page.copyWith({.choices = QList<TaleChoice>{}});
  }
  // A back-to link to this page itself is not saved, and a saved link also clears next.
  if (backToShownOn() && !_backToTarget.isEmpty() && _backToTarget != _scene.id)
    return page.copyWith({.backToText = _backToWords, .backToNext = _backToTarget, .clearNext = true});

  page = page.copyWith({.clearBackTo = true});
  if (page.asksChoice())
    return page;
  // A page that neither asks nor links back gets followingPageId's answer as next; with no answer,
  // next is cleared.
  const std::optional<QString> following = followingPageId(_tale, _scene.id);
  return following ? page.copyWith({.next = *following}) : page.copyWith({.clearNext = true});
}

PageEditResult PageForm::leaving(std::optional<QString> openId, std::optional<PageKind> createKind) const {
  return PageEditResult{current(), std::move(openId), false, createKind};
}

PageEditResult PageForm::deleting() const {
  // Uses the held page, not current(), so unsaved edits in the fields are not part of the answer.
  return PageEditResult{_scene, std::nullopt, true, std::nullopt};
}

QString pickerPageName(const Tale &tale, const TaleScene &page) {
  // Stays 0 when the page is not in the tale; pageCallName receives that 0.
  int number = 0;
  for (qsizetype i = 0; i < tale.scenes.size(); ++i)
    if (tale.scenes[i].id == page.id) {
      number = int(i) + 1;
      break;
    }
  return pageCallName(page, number);
}
