#pragma once

// Reactive values for the model and the user interface. One thread (the main thread) only: nothing
// here is locked.
//
//   Reactive::Var<int> count{0};                 // an observable value
//   int n = count.get();                         // read; inside a computation this records a dependency
//   count.set(n + 1);                            // write; dependents re-run only if the value changed
//   names.modify([](auto& v) { v.push_back("x"); });   // in-place change, always notifies
//
//   class Widget : Reactive::Computations {      // or hold a `Reactive::Computations m_bindings;`
//       Widget() {
//           add([this] { m_label = fmt::format("{}", count.get()); });   // runs now, re-runs on change
//       }
//   };                                           // destroying the owner cancels its computations
//
//   {
//       Reactive::Deferrer scope;                // batch: re-runs wait until the outermost scope
//       a.set(1); b.set(2);                      // closes, then run lowest depth first, once each
//   }
//
//   Reactive::Latch<int> sum;                    // memoised derived value (member of its owner)
//   int s = sum.doLatch([this] { return a.get() + b.get(); });   // recomputed only after a change
//
//   Reactive::LazyComputation doc(build, onStale);   // re-runs only on doc.run(); a change calls
//                                                // onStale once (a saver's whole document)
//
//   auto v = Reactive::untracked([&] { return count.get(); });   // read without recording
//
// Every write of many values (event handling, a main-loop tick, loading, teardown) belongs in one
// Deferrer scope. An exception escaping a computation's callback is discarded silently; the
// computation stays registered with what it read before the throw.
//
// Destroying a value re-runs every computation that read it, at once when no Deferrer scope is
// open. So destroy objects whose values others read inside a Deferrer scope, and let a computation
// never outlive the values it reads: declare the `Computations` member after the values its
// callbacks read (members die in reverse order). A class deriving from Computations whose callbacks
// read its own Var members must be destroyed inside a Deferrer scope, since those members die
// before the base and would otherwise re-run the callbacks on a half-destroyed object.

#include "reactive/Computation.h"
#include "reactive/Computations.h"
#include "reactive/Deferrer.h"
#include "reactive/LazyComputation.h"
#include "reactive/Latch.h"
#include "reactive/Var.h"
#include "reactive/VarBase.h"
