// Waiting for files to change, for ombrel-render --watch.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace ombrel {

// Runs cycle, then runs it again whenever one of the files it returned changes (appears, disappears, or changes its
// size or modification time), until stop is set (never when stop is null). files are those the first run reads,
// so that a change during that run is seen. A change is acted on once the files have stayed the same for a tenth of
// a second, so an editor that saves in several steps causes one run. The files are looked at five times a second.
void WatchFiles(std::vector<std::string> files, const std::function<std::vector<std::string>()>& cycle,
                const std::atomic<bool>* stop);

}  // namespace ombrel
