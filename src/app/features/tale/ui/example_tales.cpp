#include "features/tale/ui/example_tales.h"

#include <QtGlobal>

// Resources compiled into a static library are only linked in when referenced.
static void initExampleResources() {
  Q_INIT_RESOURCE(examples);
}

void installBundledExampleTales() {
  initExampleResources();
}
