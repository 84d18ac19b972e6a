/*
 * Keeps a process-wide count of living ProcessActivity objects: the constructor adds one and the
 * destructor takes it off, so dropping the pointer from begin ends the activity.
 */
#include "base/platform/process_activity.h"

#include <atomic>

namespace base {

namespace {

// Relaxed order is enough because the count guards no other data.
constinit std::atomic<int> g_active_count{0};

}  // namespace

// static
std::unique_ptr<ProcessActivity> ProcessActivity::begin(uint64_t options, std::string_view reason) {
  return std::unique_ptr<ProcessActivity>(new ProcessActivity(options, reason));
}

ProcessActivity::ProcessActivity(uint64_t options, std::string_view reason)
    : options_(options), reason_(reason) {
  g_active_count.fetch_add(1, std::memory_order_relaxed);
}

ProcessActivity::~ProcessActivity() {
  g_active_count.fetch_sub(1, std::memory_order_relaxed);
}

// static
int ProcessActivity::activeCount() {
  return g_active_count.load(std::memory_order_relaxed);
}

}  // namespace base
