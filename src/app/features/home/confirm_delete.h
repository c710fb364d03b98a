#pragma once
// Whether the creator asks before it deletes a tale or a page.

#include <QCoroTask>

class ConfirmDelete {
public:
  // The stored "confirm_before_delete"; true when it was never stored.
  static QCoro::Task<bool> load();
  static QCoro::Task<> save(bool confirm);
};
