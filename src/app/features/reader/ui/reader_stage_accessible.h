#pragma once
// What screen readers see of the page stage: the stage itself and, as its children, the
// buttons it paints (choices, close, replay) with their names, places and a press action.

class QAccessibleInterface;
class QObject;
class QString;
class ReaderStage;

namespace ReaderStageAccessible {
// Installed once by the stage; answers for ReaderStage widgets only.
QAccessibleInterface *factory(const QString &className, QObject *object);
void install();
// Called as the stage paints: when its controls differ from the ones it painted last, a
// listening screen reader hears that the stage's children changed (the first page of the
// first play shows its controls only once the media have opened).
void shown(ReaderStage *stage);
} // namespace ReaderStageAccessible
