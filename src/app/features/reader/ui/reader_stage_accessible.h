#pragma once
// What screen readers see of the page stage: the stage itself and, as its children, the
// buttons it paints (choices, close, replay) with their names, places and a press action.

class QAccessibleInterface;
class QObject;
class QString;

namespace ReaderStageAccessible {
// Installed once by the stage; answers for ReaderStage widgets only.
QAccessibleInterface *factory(const QString &className, QObject *object);
void install();
} // namespace ReaderStageAccessible
