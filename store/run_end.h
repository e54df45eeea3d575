#pragma once
// How a run ended, one name for the sweep that ends it and the store that keeps it.

namespace fanbench::store {

// A run is `Recording` while its program writes it; `Incomplete` when its program died
// before the end (its rows are all there are); any other value is how the sweep ended.
enum class RunEnd { Complete, Stopped, Signal, Lost, WriteError, Incomplete, Recording };

}  // namespace fanbench::store
