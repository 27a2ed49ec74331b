/*
 * Raises the list index error outside the templates, naming the index.
 */
#include "foundation/uMyObjects.h"

void RaiseListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}
