/*
 * Builds the reader's screens and pushes them onto the PageStack that holds the calling widget.
 * The list, the visit overview and the play screen are pushed this way; the last two are tasks
 * that finish once their page has left. The overview's page opener calls playTaleFrom with the
 * shared play store, so the overview leads into the play screen. readerPlayStageMaker yields a
 * factory for ReaderPlayStage, which wraps a ReaderStage in PageTurnKeys and hands later requests
 * to that same stage instead of building a new one.
 */
#include "features/reader/ui/reader_flow.h"

#include "features/reader/ui/page_turn_keys.h"
#include "features/reader/ui/reader_stage.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Pushes page over from's page and waits until it has left. Outside a stack (nothing to
// push onto) the page is dropped and nothing is awaited.
QCoro::Task<> pushAndWait(QWidget *from, QWidget *page) {
  PageStack *stack = PageStack::of(from);
  // With no stack the page has no owner, so it is deleted here rather than leaked.
  if (!stack) {
    delete page;
    co_return;
  }
  auto shown = stack->pushForResult(page);
  co_await std::move(shown);
}

} // namespace

ReaderListScreen *openReaderList(QWidget *from, ReaderListStoreSource store, ReaderListScreen::Roads roads,
                                 std::optional<QString> sharedText) {
  PageStack *stack = PageStack::of(from);
  // Unlike the two task functions, a missing stack builds nothing here, and the caller gets null.
  if (!stack)
    return nullptr;
  auto *list = new ReaderListScreen(std::move(store), std::move(roads), std::move(sharedText));
  QObject::connect(list, &ReaderListScreen::backRequested, list, [list] { PageStack::goBack(list); });
  stack->push(list);
  return list;
}

QCoro::Task<> showVisitOverview(QWidget *from, std::shared_ptr<VisitStore> store,
                                std::shared_ptr<PlayStore> plays, QString taleId) {
  ReaderVisitScreen::OpenPage play = [plays = std::move(plays)](QWidget *over, QString id, QString pageId) {
    return playTaleFrom(over, plays, std::move(id), std::move(pageId));
  };
  auto *overview = new ReaderVisitScreen(std::move(store), std::move(taleId), std::move(play));
  QObject::connect(overview, &ReaderVisitScreen::backRequested, overview,
                   [overview] { PageStack::goBack(overview); });
  auto shown = pushAndWait(from, overview);
  co_await std::move(shown);
}

QCoro::Task<> playTaleFrom(QWidget *from, std::shared_ptr<PlayStore> store, QString taleId, QString pageId) {
  // Only the store's holds are passed, so services stays at its default null.
  PlayStageMaker stage = readerPlayStageMaker(store->holds());
  auto *play = new ReaderPlayScreen(std::move(store), std::move(taleId), std::move(pageId), std::move(stage));
  // The play screen has closed the tale by now: it goes without asking again.
  QObject::connect(play, &ReaderPlayScreen::closed, play, [play] { PageStack::leave(play); });
  auto shown = pushAndWait(from, play);
  co_await std::move(shown);
}

namespace {

ReaderStageFields stageFields(const PlayStageRequest &request) {
  ReaderStageFields fields;
  fields.scene = request.scene;
  for (auto it = request.media.cbegin(); it != request.media.cend(); ++it)
    fields.media.insert(it.key(), it.value());
  fields.videoFile = request.videoFile;
  fields.chrome = request.chrome;
  fields.onToggleChrome = request.onToggleChrome;
  fields.onNext = request.onNext;
  fields.onBack = request.onBack;
  // Wrapped only when set, so an empty request callback leaves fields.onChoose empty too.
  if (request.onChoose)
    fields.onChoose = [choose = request.onChoose](const TaleChoice &button) { choose(button); };
  fields.onLeave = request.onLeave;
  // The play stage always autoplays and is never a preview, whatever the request carries.
  fields.autoplay = true;
  fields.preview = false;
  return fields;
}

// The stage and its page keys; later requests reach the same stage, whose media rules
// keep the video and sound going when only the chrome or the actions change.
class ReaderPlayStage : public PlayStage {
public:
  ReaderPlayStage(const PlayStageRequest &request, QWidget *parent, StageMediaServices *services,
                  std::shared_ptr<FileHolds> holds)
      : PlayStage(parent) {
    setObjectName(QStringLiteral("readerPlayStage"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the PageTurnKeys layout below reparents it to the
    // wrapper.
    _stage = new ReaderStage(nullptr, services, std::move(holds));
    _stage->setObjectName(QStringLiteral("readerStage"));
    _stage->setTheme(NorvaneStyle::themeOf(parent));
    _stage->setFields(stageFields(request));
    // Left runs onBack and Right runs onNext. With autofocus off, the wrapper does not move focus
    // to the stage when shown.
    _keys = new PageTurnKeys(_stage, request.onBack, request.onNext, false, this);
    _keys->setObjectName(QStringLiteral("pageTurnKeys"));
    box->addWidget(_keys);
  }
  void setRequest(const PlayStageRequest &request) override {
    // The same stage and keys stay in place; only the fields and the arrow actions are replaced.
    _stage->setFields(stageFields(request));
    _keys->setActions(request.onBack, request.onNext);
  }

private:
  ReaderStage *_stage;
  PageTurnKeys *_keys;
};

} // namespace

PlayStageMaker readerPlayStageMaker(std::shared_ptr<FileHolds> holds, StageMediaServices *services) {
  // holds and services are captured by value, so every stage from this maker shares them; the
  // services pointer is not owned here.
  return [holds, services](const PlayStageRequest &request, QWidget *parent) -> PlayStage * {
    return new ReaderPlayStage(request, parent, services, holds);
  };
}
