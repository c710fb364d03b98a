#pragma once
// The start of the program: arguments, the tale named on the command line, one
// running instance per user and the hand-off of a tale path to that instance.

#include <QByteArray>
#include <QList>
#include <chrono>

// The program's arguments after its own name, each as UTF-8 ("" for one that is not
// valid UTF-8).
QList<QByteArray> CollectArguments(int argc, char **argv);

// Strict conversion: "" for null, for bytes that are not valid UTF-8 and when the text
// cut at 32767 UTF-16 units would end inside a character.
QByteArray ToUtf8(const char *argument);

// The last argument ending in ".nvq" (ASCII letters compared without case), or "".
QByteArray FindTaleArgument(const QList<QByteArray> &arguments);

// The tale argument as an absolute path, a relative one taken against this process's
// working folder: the running instance that receives it works in another folder. ""
// stays "".
QByteArray AbsoluteTaleArgument(const QByteArray &taleArgument);

// Writes the tale argument as the whole hand-off file (nothing for ""). Failures are
// silent: the hand-over is lost.
void WriteOpenRequest(const QByteArray &taleArgument);

// Waits until the running app has taken (deleted) the hand-off file, so that a second
// tale does not replace one not yet taken. True when the file is gone in time.
bool waitForHandOffTaken(std::chrono::milliseconds limit);

// The whole program; answers the exit code.
int runHost(int argc, char **argv);
