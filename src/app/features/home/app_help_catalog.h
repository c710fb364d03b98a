#pragma once
// The fixed catalog of help entries, the keys entry the help screen adds, and the split of
// a body into plain and bold runs.

#include <QList>
#include <QString>
#include <optional>

struct AppHelpSection {
  QString id;
  QString title;
  // Paragraphs separated by one empty line; a run between two pairs of asterisks is bold.
  QString body;

  bool operator==(const AppHelpSection &) const = default;
};

// The 22 catalog entries in order.
const QList<AppHelpSection> &appHelpCatalog();
// The keys entry ("windows_hotkeys"), shown on the help screen after the catalog only.
const AppHelpSection &appHelpKeysSection();
// Everything the help screen lists: the catalog, then the keys entry.
QList<AppHelpSection> appHelpScreenSections();
// First catalog entry with exactly this id.
std::optional<AppHelpSection> appHelpById(const QString &id);

struct HelpBodyRun {
  QString text;
  bool bold = false;
  bool operator==(const HelpBodyRun &) const = default;
};
// The runs of a body: "**" + one or more non-line-break characters (as few as possible)
// + "**" is bold without its asterisks; everything else is plain, asterisks included.
QList<HelpBodyRun> helpBodyRuns(const QString &text);
