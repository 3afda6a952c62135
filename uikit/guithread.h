// Handing work from another thread (the reply thread, a worker) to the GUI thread.
#pragma once

#include <functional>

namespace uikit {

// Queues fn to run on the GUI thread's event loop and returns at once. Safe from any
// thread; without an application object the work is dropped.
void PostToGui(std::function<void()> fn);

}  // namespace uikit
