/*
 * Builds the two page questions with the shared Question builder and awaits the dialog's answer.
 * The delete question is skipped when mustAskBeforeDelete says no, and then the answer is yes.
 */
#include "features/creator/ui/page_questions.h"

#include "features/creator/tale_edit.h"
#include "shared/ui/question_dialog.h"

QCoro::Task<std::optional<PageKind>> askPageKind(QWidget *screen) {
  auto asking = Question<PageKind>()
                    .title(QStringLiteral("New page"))
                    .text(QStringLiteral("What is this page?"))
                    .button(QStringLiteral("Text"), PageKind::Text)
                    .button(QStringLiteral("Media"), PageKind::Media)
                    .ask(screen);
  co_return co_await std::move(asking);
}

QCoro::Task<bool> confirmPageDelete(QWidget *screen, QStringList warningLines, bool confirmDelete) {
  if (!mustAskBeforeDelete(warningLines, confirmDelete))
    co_return true;
  auto asking = Question<bool>()
                    .title(QStringLiteral("Delete this page?"))
                    .text(deletePageQuestionText(warningLines))
                    .button(QStringLiteral("Keep"), false)
                    .button(QStringLiteral("Delete"), true)
                    .ask(screen);
  const std::optional<bool> answer = co_await std::move(asking);
  // A dismissed dialog answers nothing, which counts as Keep, so the page is deleted only when
  // Delete is pressed.
  co_return answer.value_or(false);
}
