#pragma once

#include <filesystem>

#include "env/env.h"
#include "env/executor.h"
#include "moments/photo_source.h"
#include "widget/provider.h"

namespace hw::images {
class ImageLoader;
}

// The production wiring: the one place where the real parts behind the seam are made and
// where the process-wide `shared` objects are defined (each declared beside its class).
// Only the programs, and tests that want production objects, link it. Everything here is
// made on first use and kept for the life of the process.
namespace hw::app {

// Hands the wiring the program's main queue. `main` makes the queue, calls this before
// anything asks for a process-wide object, and drains the queue on its own thread whenever
// it waits for an answer. The queue must live until the process ends: work on other threads
// may post to it until then.
void useMainQueue(env::MainQueue& queue);

// The queue handed to useMainQueue. Ends the process with a message when there is none:
// that is a fault of the program, not of its input.
env::MainQueue& mainQueue();

// Hands the wiring the console the program's diagnostics go to (standard output when none
// is handed in). Call it before anything asks for the production Env, which keeps the
// console it was made with; the console must live until the process ends.
void useConsole(env::Console& console);

// Hands the wiring the app group's container the user chose (the desktop's journal folder).
// $HEARTWELL_GROUP_CONTAINER still wins. Call it before anything asks for the production Env.
void useGroupContainer(const std::filesystem::path& container);

// The production Env (env::Env::production()).
env::Env& env();

// The widget's provider on the production wiring (Provider::production()).
widget::Provider provider();

// The process's one photo loader (byte cache, download and decode) on the production Env,
// made on first use.
images::ImageLoader& photoLoader();

// The photo source every program uses: the process's loader, made by the first photo.
PhotoSource& photos();

}  // namespace hw::app
