#pragma once
// The creator's screens joined through the page stack: the list opens the tale editor,
// the tale editor the paths screen. The page editor opens by itself (openPageEditor); the
// app root hands each screen its roads, made from these.

#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/tale_editor_screen.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class TaleEditStore;
class TaleStore;

// Pushes the creator's list over the library of source, over the page that holds from.
CreatorTaleListScreen *openCreatorList(QWidget *from, CreatorStoreSource source,
                                       CreatorTaleListScreen::Roads roads);
// The tale editor over from's page, for the tale of store; completes when it has closed.
QCoro::Task<> openTaleEditor(QWidget *from, std::shared_ptr<TaleStore> store, QString taleId,
                             TaleEditorScreen::Roads roads);
// The paths screen over the tale editor, reading through the editor's own edits; it
// answers the page the author chose to edit.
QCoro::Task<std::optional<QString>> openPathsScreen(QWidget *from, std::shared_ptr<TaleEditStore> edits,
                                                    Tale tale);
