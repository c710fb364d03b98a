#pragma once
// The summary of one flowchart box: a scaled preview of the page as a reader sees it, its
// name, its words and where it leads, with "Edit this page" and "Close". Only reads the
// store.

#include "features/tale/tale.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class QWidget;
class StageMediaServices;
class TaleEditStore;

// Reads the page's picture and video through the store, then shows the dialog over the
// screen. Completes with the page's id when "Edit this page" is chosen; none on "Close",
// a tap outside, the back action, or when the screen went away while the media were read
// (then no dialog opens). services: the preview's players (tests pass fakes); null uses
// the real ones.
QCoro::Task<std::optional<QString>> showFlowchartSummary(QWidget *screen, int number, TaleScene page,
                                                         std::shared_ptr<TaleEditStore> store, Tale tale,
                                                         StageMediaServices *services = nullptr);
