// The screens' headers and Qt Test, for the test programs with widgets.
#include "ui.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
