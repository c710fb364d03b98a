/*
 * Push the creator's screens on the page stack that holds `from`. Each gives up with null or none
 * when there is no stack or no store. openTaleEditor waits until the editor has left the stack,
 * and openPathsScreen turns the screen's answer into a page id.
 */
#include "features/creator/ui/creator_flow.h"

#include "features/creator/ui/paths_screen.h"
#include "shared/navigation/ui/page_stack.h"

CreatorTaleListScreen *openCreatorList(QWidget *from, CreatorStoreSource source,
                                       CreatorTaleListScreen::Roads roads) {
  PageStack *stack = PageStack::of(from);
  if (!stack || !source)
    return nullptr;
  auto *list = new CreatorTaleListScreen(std::move(source), std::move(roads));
  stack->push(list);
  return list;
}

QCoro::Task<> openTaleEditor(QWidget *from, std::shared_ptr<TaleStore> store, QString taleId,
                             TaleEditorScreen::Roads roads) {
  PageStack *stack = PageStack::of(from);
  if (!stack || !store)
    co_return;
  // Awaiting the pushed page keeps this task open until the editor leaves the stack; its answer is
  // not used.
  auto pushing = stack->pushForResult(new TaleEditorScreen(TaleEditorScreen::sourcesOf(std::move(store)),
                                                           std::move(taleId), std::move(roads)));
  co_await std::move(pushing);
}

QCoro::Task<std::optional<QString>> openPathsScreen(QWidget *from, std::shared_ptr<TaleEditStore> edits,
                                                    Tale tale) {
  PageStack *stack = PageStack::of(from);
  if (!stack || !edits)
    co_return std::nullopt;
  const std::optional<QVariant> answer =
      co_await stack->pushForResult(new PathsScreen(std::move(tale), std::move(edits)));
  // A screen closed without an answer, or one whose answer cannot convert to a string, gives none.
  if (!answer || !answer->canConvert<QString>())
    co_return std::nullopt;
  co_return answer->toString();
}
