#pragma once
// The reader's screens joined through the page stack: the list opens a tale's visit
// overview, the overview plays the tale from a page, and each reloads when the screen it
// opened has gone. The app root hands the list its roads, made from these. Also the real
// page stage for the play screen.

#include "features/reader/reader_stores.h"
#include "features/reader/ui/reader_play_screen.h"
#include "features/reader/ui/reader_tale_list.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class PlayStore;

// Pushes the reader's list over the library of store, over the page that holds from, with
// its roads. With sharedText the list starts fetching that text by itself once shown.
ReaderListScreen *openReaderList(QWidget *from, ReaderListStoreSource store, ReaderListScreen::Roads roads,
                                 std::optional<QString> sharedText = std::nullopt);

// The visit overview of a tale over from's page, its pages read from store; they play in
// the play screen over plays. Completes when it has left.
QCoro::Task<> showVisitOverview(QWidget *from, std::shared_ptr<VisitStore> store,
                                std::shared_ptr<PlayStore> plays, QString taleId);
// The play screen over from's page, starting on pageId; completes when it has left.
QCoro::Task<> playTaleFrom(QWidget *from, std::shared_ptr<PlayStore> store, QString taleId, QString pageId);

class FileHolds;
class StageMediaServices;

// The page stage for the play screen, with Left and Right turning pages as the arrows do.
// It plays with Qt Multimedia, holding its video in holds (the library's), or with
// services (tests pass fakes).
PlayStageMaker readerPlayStageMaker(std::shared_ptr<FileHolds> holds, StageMediaServices *services = nullptr);
