#pragma once
// "Wait until the next frame is drawn": screens that show a cover or a progress dialog
// before long work await this so the user sees it before the work starts.

#include <QCoroTask>
#include <chrono>

class QWidget;

// Asks widget to repaint and completes after its next paint: true once it was drawn;
// false when the widget is gone, or hidden and so never painted within bound.
QCoro::Task<bool> nextFrameDrawn(QWidget *widget,
                                 std::chrono::milliseconds bound = std::chrono::milliseconds(1000));
