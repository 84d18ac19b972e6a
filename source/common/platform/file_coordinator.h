#ifndef COMMON_PLATFORM_FILE_COORDINATOR_H
#define COMMON_PLATFORM_FILE_COORDINATOR_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace common::platform {

class OperationQueue;

// An object that owns a file while others may want it: before a coordinated reader or writer
// touches the file, the presenter is asked, on its own queue, to give it up.
class FilePresenter {
 public:
  // What the presenter hands back: called once when the reader or writer may go on.
  using Relinquished = std::function<void()>;

  virtual ~FilePresenter() = default;
  virtual std::string presentedItemPath() const = 0;
  virtual OperationQueue* presentedItemOperationQueue() = 0;
  virtual void relinquishPresentedItemToReader(Relinquished done) = 0;
  virtual void relinquishPresentedItemToWriter(Relinquished done) = 0;
};

// File coordination within this process (other processes are not coordinated). Presenters are
// held weakly; a coordinated access holds each presenter it asks until that one has answered.
class FileCoordinator {
 public:
  static void addFilePresenter(const std::shared_ptr<FilePresenter>& presenter);
  static void removeFilePresenter(const FilePresenter* presenter);

  // Has every presenter at |path| or below it give the item up, one at a time, then runs
  // |reader| on the calling thread, which blocks meanwhile.
  static void coordinateReading(const std::string& path,
                                const std::function<void(const std::string&)>& reader);
  static void coordinateWriting(const std::string& path,
                                const std::function<void(const std::string&)>& writer);

  static size_t presenterCountForTesting();

 private:
  static void coordinate(const std::string& path, bool reading);
};

}  // namespace common::platform

#endif  // COMMON_PLATFORM_FILE_COORDINATOR_H
