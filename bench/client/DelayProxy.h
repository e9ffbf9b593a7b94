#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// A loopback TCP proxy that holds every byte travelling from the app to the store
// for a fixed delay before passing it on; answers travel back at once. With one
// request per round trip (HTTP/1.1 without pipelining) this adds the delay to
// every store round trip, as a phone on a slow network would see it.
class DelayProxy
{
public:
    DelayProxy(const std::string& upstreamHost, std::uint16_t upstreamPort,
               std::chrono::milliseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    std::uint16_t port() const;
    // Requests seen so far: bytes from the app after an answer (or first on a
    // connection) start a new one.
    int roundTrips() const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread worker;
};
