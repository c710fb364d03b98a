/*
 * Gives each of the four list orders a stored name and a menu text, and saves the chosen order
 * through Preferences under one key. Sorting works on a copy of the list. The date orders compare
 * modification times in milliseconds and break ties by lower-cased title. The title orders compare
 * lower-cased titles and break ties by ascending id.
 */
#include "features/tale/tale_list_order.h"

#include "shared/platform/preferences.h"

#include <algorithm>

namespace {
const QString kKey = QStringLiteral("tale_list_order");

// Titles compare lower-cased, by character code (not by locale).
int compareTitles(const SavedTale &a, const SavedTale &b) {
  // Titles are lower-cased and then compared by UTF-16 code. "apple" and "Apple" tie, and "éclair"
  // sorts after "zebra" because é has a higher code than z.
  return QString::compare(a.tale.title.toLower(), b.tale.title.toLower(), Qt::CaseSensitive);
}
} // namespace

QString taleListOrderName(TaleListOrder order) {
  switch (order) {
  case TaleListOrder::newest:
    return QStringLiteral("newest");
  case TaleListOrder::oldest:
    return QStringLiteral("oldest");
  case TaleListOrder::title:
    return QStringLiteral("title");
  case TaleListOrder::titleDesc:
    return QStringLiteral("titleDesc");
  }
  // Reached only for a value outside the four enumerators; it falls back to the default name.
  return QStringLiteral("newest");
}

QString taleListOrderMenuText(TaleListOrder order) {
  switch (order) {
  case TaleListOrder::newest:
    return QStringLiteral("Newest");
  case TaleListOrder::oldest:
    return QStringLiteral("Oldest");
  case TaleListOrder::title:
    return QStringLiteral("A to Z");
  case TaleListOrder::titleDesc:
    return QStringLiteral("Z to A");
  }
  return QStringLiteral("Newest");
}

TaleListOrder TaleListSort::_parse(const std::optional<QString> &name) {
  if (name)
    for (TaleListOrder order : kTaleListOrders)
      if (taleListOrderName(order) == *name)
        return order;
  // Only the exact stored names match. The menu text "Newest", an empty string, or no stored value
  // at all reads as newest.
  return TaleListOrder::newest;
}

QCoro::Task<TaleListOrder> TaleListSort::load() { co_return _parse(Preferences::instance().getString(kKey)); }

QCoro::Task<> TaleListSort::save(TaleListOrder order) {
  Preferences::instance().setString(kKey, taleListOrderName(order));
  co_return;
}

QList<SavedTale> TaleListSort::apply(const QList<SavedTale> &tales, TaleListOrder order) {
  QList<SavedTale> sorted = tales;
  auto less = [order](const SavedTale &a, const SavedTale &b) {
    const qint64 ta = a.modified.toMSecsSinceEpoch(), tb = b.modified.toMSecsSinceEpoch();
    switch (order) {
    case TaleListOrder::newest:
      if (ta != tb)
        return ta > tb;
      // A time tie is broken by ascending title. When both time and title are equal, the
      // comparison is false both ways, and since std::sort is not stable their relative order is
      // unspecified.
      return compareTitles(a, b) < 0;
    case TaleListOrder::oldest:
      if (ta != tb)
        return ta < tb;
      return compareTitles(a, b) < 0;
    case TaleListOrder::title:
    case TaleListOrder::titleDesc: {
      const int c = compareTitles(a, b);
      if (c != 0)
        return order == TaleListOrder::title ? c < 0 : c > 0;
      // Equal titles fall back to the ids, ascending in both title orders.
      return QString::compare(a.tale.id, b.tale.id, Qt::CaseSensitive) < 0;
    }
    }
    // Unreachable for the four enumerators; with false for every pair, std::sort treats all items
    // as equal.
    return false;
  };
  std::sort(sorted.begin(), sorted.end(), less);
  return sorted;
}
