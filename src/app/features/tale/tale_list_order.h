#pragma once
// The one order of the reader's and the creator's tale lists, kept as a preference.

#include "features/tale/tale_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

enum class TaleListOrder { newest, oldest, title, titleDesc };

// The four orders in menu order.
inline constexpr TaleListOrder kTaleListOrders[] = {TaleListOrder::newest, TaleListOrder::oldest,
                                                    TaleListOrder::title, TaleListOrder::titleDesc};
// "newest", "oldest", "title", "titleDesc": the stored name.
QString taleListOrderName(TaleListOrder order);
// "Newest", "Oldest", "A to Z", "Z to A".
QString taleListOrderMenuText(TaleListOrder order);

class TaleListSort {
public:
  // The stored "tale_list_order"; anything else reads as newest.
  static QCoro::Task<TaleListOrder> load();
  static TaleListOrder _parse(const std::optional<QString> &name);
  static QCoro::Task<> save(TaleListOrder order);
  // A sorted copy; the given list is left as it is.
  static QList<SavedTale> apply(const QList<SavedTale> &tales, TaleListOrder order);
};
