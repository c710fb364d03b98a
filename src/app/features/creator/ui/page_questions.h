#pragma once
// The questions the tale editor and the page editor both ask about pages.

#include "features/creator/page_edit_result.h"

#include <QCoroTask>
#include <QStringList>
#include <optional>

class QWidget;

// "New page": what kind of page to add; none when dismissed.
QCoro::Task<std::optional<PageKind>> askPageKind(QWidget *screen);

// Whether to delete a page. Pages that lead to it are always named and always asked
// about; without them the question is asked only when confirmDelete is set (true then).
QCoro::Task<bool> confirmPageDelete(QWidget *screen, QStringList warningLines, bool confirmDelete);
