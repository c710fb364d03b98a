// The logic's headers and Qt Test, for the test programs without widgets.
#include "core.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
