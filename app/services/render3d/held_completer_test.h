#pragma once
// Fakes of the bake pool and the model loader that hold their answers until a test gives them.
#include <QCoroTask>

#include <string>
#include <utility>

#include "toolkit/async/completer.h"

namespace kestrune::render3d {

// The future of a new completer that `keep` stores (a copy of it). No copy stays with the
// coroutine that awaits the future: one the test never answers breaks when the test's copy
// goes, and its waiter ends, instead of holding itself and its frame for ever.
template <typename T, typename Keep>
QCoro::Task<T> heldFuture(std::string name, Keep&& keep) {
  toolkit::Completer<T> done(std::move(name));
  keep(done);
  return done.future();
}

}  // namespace kestrune::render3d
