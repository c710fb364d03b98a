#pragma once
// The page editor's form without widgets: the fields it starts with, which controls are
// open, the choice rows, and the page built from what the form shows. The screen
// (features/creator/ui) binds its fields to it and redraws from it.
//
// The form saves what it shows: a switch that shows off (because the tale has no other
// page) saves no choices or back-to link, and every target is one of the pages the page
// picker can show, so the picker never shows one page while another is saved.

#include "features/creator/page_edit_result.h"
#include "features/tale/tale.h"

#include <QList>
#include <QString>
#include <optional>

struct ChoiceDraft {
  QString words;
  QString target; // id of the page the choice leads to

  bool operator==(const ChoiceDraft &) const = default;
};

class PageForm {
public:
  static constexpr int maxChoices = 10;

  PageForm(Tale tale, TaleScene page);

  const Tale &tale() const { return _tale; }
  // The page held by the form: media and their flags change here directly; words, label,
  // choices and the back-to link come from the fields when the page is built.
  const TaleScene &scene() const { return _scene; }
  void setScene(TaleScene scene);

  const QString &line() const { return _line; }
  void setLine(const QString &text) { _line = text; }
  const QString &label() const { return _label; }
  void setLabel(const QString &text) { _label = text; }
  void setLineAtTop(bool top);

  // The pages this page can lead to: every other page of the tale, in page order.
  QList<TaleScene> otherPages() const;
  bool canAsk() const;       // there is another page to lead to
  bool canLeave() const;     // a text page has words; a media page a picture or video
  bool canAddChoice() const; // fewer than 10 rows

  bool saving() const { return _saving; }
  void setSaving(bool saving) { _saving = saving; }
  // The page steps, the preview's actions and a leave are allowed.
  bool stepsAllowed() const { return canLeave() && !_saving; }

  // ---- The "Back to" switch ----
  bool backToShownOn() const { return _backToOn && canAsk(); }
  // Turning it on fills in "Back" for blank words. Ignored while there is no other page.
  void setBackToOn(bool on);
  const QString &backToWords() const { return _backToWords; }
  void setBackToWords(const QString &words) { _backToWords = words; }
  const QString &backToTarget() const { return _backToTarget; }
  void setBackToTarget(const QString &pageId); // only another page of the tale

  // ---- The "Choices" switch and rows ----
  bool choicesShownOn() const { return _asking && canAsk(); }
  void setChoicesOn(bool on); // ignored while there is no other page
  const QList<ChoiceDraft> &choices() const { return _choices; }
  void setChoiceWords(qsizetype row, const QString &words);
  void setChoiceTarget(qsizetype row, const QString &pageId); // only another page of the tale
  bool addChoice();                                           // false when the page is full
  bool removeChoice(qsizetype row);                           // only above 2 rows
  // The row at `from` ends at `to` (its index in the reordered list); words and target move together.
  bool reorderChoices(qsizetype from, qsizetype to);
  static QString choiceName(qsizetype row);

  // ---- Names and steps ----
  // This page's position in the tale, -1 when it is not in it.
  qsizetype position() const;
  QString titleText() const; // "Page N of n"
  // "Page N", with " — " and the label being typed when there is one.
  QString fromName() const;
  // Previous and next page ids when those steps are shown (not before the start page).
  std::optional<QString> previousPageId() const;
  std::optional<QString> nextPageId() const;
  // Lines naming the pages that lead here, for the delete question.
  QStringList pagesPointingHere() const;

  // ---- Building the page ----
  TaleScene named(const TaleScene &page) const;
  TaleScene current() const;
  PageEditResult leaving(std::optional<QString> openId = std::nullopt,
                         std::optional<PageKind> createKind = std::nullopt) const;
  PageEditResult deleting() const; // discard or delete: the held page, marked deleted

private:
  // A target the picker can show: the id when it is another page, else the first other
  // page, else this page's own id.
  QString _shownTarget(const QString &pageId) const;
  bool _isOtherPage(const QString &pageId) const;

  Tale _tale;
  TaleScene _scene;
  QString _line;
  QString _label;
  QList<ChoiceDraft> _choices;
  bool _asking = false;
  bool _backToOn = false;
  QString _backToWords;
  QString _backToTarget;
  bool _saving = false;
};

// "Page N" and the page's label or else its words (N counts from 1; 0 when not in the tale).
QString pickerPageName(const Tale &tale, const TaleScene &page);
