#pragma once
// What the page editor answers when it closes, and the kind of a new page. The tale
// editor's edit loop reads the answer to know what to save and which page opens next.

#include "features/tale/tale.h"

#include <QString>
#include <optional>

// The kind a page is made with; it never changes afterwards.
enum class PageKind { Text, Media };

// "text" or "media", the value stored in a page's kind.
QString pageKindName(PageKind kind);

struct PageEditResult {
  TaleScene scene{};                    // the page as built on leaving (the held page when deleted)
  std::optional<QString> openId{};      // page to open next
  bool deleted = false;                 // remove this page from the tale
  std::optional<PageKind> createKind{}; // add a page of this kind right after this one and open it

  bool operator==(const PageEditResult &) const = default;
};
