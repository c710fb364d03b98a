#pragma once
// The app's two message dialogs. Both close with "OK" or a tap outside and complete when
// closed.

#include <QCoroTask>
#include <QString>

class QWidget;

// The sentence, then a full-width "OK" 16 below it. No title.
QCoro::Task<> showStayMessage(QWidget *screen, QString text);
// "Saved" over the tale's title, then "OK".
QCoro::Task<> showSavedDialog(QWidget *screen, QString taleTitle);
// A dialog with an optional title, a text and a full-width "OK" (shared by both above and
// by the export result dialog).
QCoro::Task<> showOkDialog(QWidget *screen, QString title, QString text);
