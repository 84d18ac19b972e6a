#ifndef DEMO_WAIT_UNTIL_H_
#define DEMO_WAIT_UNTIL_H_

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace demo {

// Lets the other coroutines of the loop run for |duration|.
inline boost::asio::awaitable<void> sleepFor(std::chrono::steady_clock::duration duration) {
  const auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Checks |condition| every 10 ms while the other coroutines of the loop run; false once
// |timeout| has passed without it holding.
//
// GCC 12 miscompiles a co_await in the condition of an if statement whose branch co_returns (the
// coroutine is later resumed past its end), so the demo always takes such a result into a
// variable first.
template <typename Condition>
boost::asio::awaitable<bool> waitUntil(Condition condition,
                                       std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      co_return false;
    co_await sleepFor(std::chrono::milliseconds(10));
  }
  co_return true;
}

}  // namespace demo

#endif  // DEMO_WAIT_UNTIL_H_
