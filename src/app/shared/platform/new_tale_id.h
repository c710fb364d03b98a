#pragma once
// New tale ids: a random version-4 UUID in lower-case hex with dashes and no braces
// ("3f2b...-...."), which passes isSafeTaleId and so can name the tale's files.

#include <QString>

QString newTaleId();
