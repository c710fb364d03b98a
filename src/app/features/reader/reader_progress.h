#pragma once
// Which pages of a tale this device has reached, and which buttons were pressed on each.
// One preference per tale holds the list as compact JSON: {"pages":[{"id","taken"}]}.
//
// Every operation reads the whole document and writes it back, so the operations of all
// tales run one at a time in call order: a visit started without waiting can never undo
// the change of a take that follows it.

#include "features/tale/tale.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

struct ReaderVisit {
  QString id{};
  QStringList taken{}; // button keys, each once, in the order they were taken

  bool operator==(const ReaderVisit &) const = default;
};

// The key of a button: its words as stored, U+0001, the id of the page it leads to.
QString readerButtonKey(const TaleChoice &button);

// Reads a stored document forgivingly: anything that does not parse reads as no visits;
// entries without a non-empty text id are skipped; a page listed twice is read once, with
// the buttons taken under both entries.
QList<ReaderVisit> parseReaderProgress(const QString &stored);
// The compact JSON that write stores.
QString readerProgressJson(const QList<ReaderVisit> &visits);

class ReaderProgress {
public:
  // The preference key of a tale's progress.
  static QString _key(const QString &taleId);

  static QCoro::Task<QList<ReaderVisit>> load(QString taleId);
  // Replaces the document with these visits.
  static QCoro::Task<> write(QString taleId, QList<ReaderVisit> visits);
  // Writes the start page alone when nothing is recorded yet.
  static QCoro::Task<> seed(QString taleId, QString startPageId);
  // Appends the page with no taken buttons when it is not recorded yet.
  static QCoro::Task<> visit(QString taleId, QString pageId);
  // Records the page, the button taken on it, and the page the button leads to.
  static QCoro::Task<> take(QString taleId, QString pageId, TaleChoice button);
};
