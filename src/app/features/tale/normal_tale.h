#pragma once
// A tale on its way to a file, normalised and checked once: made only by normalTale, and
// taken by the writer, the rewrite on a worker and the store, none of which normalises or
// checks it again.

#include "features/tale/tale.h"

class NormalTale {
public:
  const Tale &tale() const { return _tale; }
  const Tale *operator->() const { return &_tale; }

private:
  explicit NormalTale(Tale tale) : _tale(std::move(tale)) {}
  friend NormalTale normalTale(const Tale &tale);

  Tale _tale;
};

// The canonical form of tale (normalizeTale), held to the reading rules of Tale::fromJson
// and to safe media paths, so that every file written from it reads back. Throws
// TaleFileException with the first broken rule's message. Takes time in the size of the
// tale: the store calls it on a worker.
NormalTale normalTale(const Tale &tale);
