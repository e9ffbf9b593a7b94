/*
 * Spreads the connections over the threads that LoadRunner starts and lets each thread drive its
 * share from its own io_context. A thread opens its sockets before it reports ready, so connecting
 * is not timed, and it leaves once its event loop has no operation pending.
 */
#include "HttpLoadRunner.h"

#include "LoadConnection.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <vector>

LoadRunner::Result HttpLoadRunner::run(const Server& server, unsigned connections, unsigned threads,
                                       std::chrono::milliseconds duration, const NextRequest& next)
{
    // A thread beyond the connection count would have nothing to drive.
    threads = std::clamp(threads, 1u, std::max(connections, 1u));
    return LoadRunner::runThreads(threads, duration,
                                  [&](unsigned thread, const std::function<void()>& ready,
                                      const std::atomic<bool>& stop, LoadRunner::Tally& tally) {
                                      boost::asio::io_context io;
                                      std::vector<std::shared_ptr<LoadConnection>> own;
                                      // Deals the connections out in turn: with 5 connections on 2
                                      // threads, thread 0 takes 0, 2 and 4, thread 1 takes 1 and
                                      // 3.
                                      for (unsigned c = thread; c < connections; c += threads) {
                                          own.push_back(std::make_shared<LoadConnection>(
                                              io, server, next, c + 1, stop, tally));
                                      }
                                      ready();
                                      for (auto& connection : own) {
                                          connection->send();
                                      }
                                      own.clear(); // each lives on in its pending operation
                                      io.run();
                                  });
}
