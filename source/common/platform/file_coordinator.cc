/*
 * Makes a reader or writer of a path wait until the registered presenters at or below that path
 * have let go. Presenters sit in one process-wide registry behind a mutex. An access first
 * collects the matching ones under the lock, then asks them in turn without it, waiting on a
 * future for each answer. Only then does the caller's function run, on the calling thread.
 */
#include "common/platform/file_coordinator.h"

#include <algorithm>
#include <future>

#include "common/platform/operation_queue.h"

namespace common::platform {

namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::weak_ptr<FilePresenter>> presenters;  // Guarded by |lock|.
};

// Created on first use and never destroyed, so it stays valid for calls made while the process
// shuts down.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

bool atOrBelow(const std::string& item, const std::string& path) {
  if (item == path)
    return true;
  // The slash keeps siblings out: for "/d" the prefix is "/d/", which "/d/sub/b" matches and "/dx"
  // does not. The comparison is purely textual, so links and ".." are not resolved.
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  return item.size() > prefix.size() && item.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void FileCoordinator::addFilePresenter(const std::shared_ptr<FilePresenter>& presenter) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  r.presenters.push_back(presenter);
}

void FileCoordinator::removeFilePresenter(const FilePresenter* presenter) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  // Entries whose presenter is already gone are dropped on the same pass.
  std::erase_if(r.presenters, [presenter](const std::weak_ptr<FilePresenter>& weak) {
    std::shared_ptr<FilePresenter> held = weak.lock();
    return !held || held.get() == presenter;
  });
}

size_t FileCoordinator::presenterCountForTesting() {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  return static_cast<size_t>(std::count_if(r.presenters.begin(), r.presenters.end(),
                                           [](const auto& weak) { return !weak.expired(); }));
}

void FileCoordinator::coordinate(const std::string& path, bool reading) {
  // Strong references are taken so that the asking can happen after the lock is released. The
  // mutex is not recursive, so a presenter that registered or unregistered while answering would
  // otherwise deadlock.
  std::vector<std::shared_ptr<FilePresenter>> involved;
  {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    for (const std::weak_ptr<FilePresenter>& weak : r.presenters) {
      std::shared_ptr<FilePresenter> presenter = weak.lock();
      if (presenter && atOrBelow(presenter->presentedItemPath(), path))
        involved.push_back(std::move(presenter));
    }
  }
  for (std::shared_ptr<FilePresenter>& presenter : involved) {
    OperationQueue* queue = presenter->presentedItemOperationQueue();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> answered = done->get_future();
    // The operation holds its presenter, so that it outlives an unregistration meanwhile, and
    // the only share of the promise, so that an operation dropped unrun lets the access go on.
    auto operation = [presenter, done = std::move(done), reading] {
      auto release = [done] {
        try {
          done->set_value();
        } catch (const std::future_error&) {
          // Answered twice; the first answer counts.
        }
      };
      if (reading)
        presenter->relinquishPresentedItemToReader(release);
      else
        presenter->relinquishPresentedItemToWriter(release);
    };
    if (!queue) {
      operation();
    } else {
      // Moving the operation leaves no share of the promise here, which is what lets the wait
      // below end if the queue drops it.
      queue->addOperation(std::move(operation));
    }
    // A presenter that drops its answer abandons the promise; the access goes on.
    try {
      answered.get();
    } catch (const std::future_error&) {
    }
    // Each presenter is let go as soon as its turn is over, not when the whole access ends.
    presenter.reset();
  }
}

void FileCoordinator::coordinateReading(const std::string& path,
                                        const std::function<void(const std::string&)>& reader) {
  coordinate(path, true);
  reader(path);
}

void FileCoordinator::coordinateWriting(const std::string& path,
                                        const std::function<void(const std::string&)>& writer) {
  coordinate(path, false);
  writer(path);
}

}  // namespace common::platform
