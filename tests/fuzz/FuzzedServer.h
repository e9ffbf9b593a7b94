#pragma once

#include "FuzzStore.h"
#include "server/http/Server.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillora::fuzz {

// A real server on a loopback port over a FuzzStore in a temporary folder, fed raw bytes
// the way a client's connection would bring them. Every 20,000 inputs it starts over on a
// fresh store, so that what inputs wrote does not pile up.
class FuzzedServer
{
public:
    FuzzedServer();
    ~FuzzedServer();
    FuzzedServer(const FuzzedServer&) = delete;
    FuzzedServer& operator=(const FuzzedServer&) = delete;

    // Sends `bytes` on a new connection, half-closes it and reads until the server closes.
    // Aborts, which the fuzzer reports as a crash with the input, when the server answers
    // 500, answers something that is not HTTP, or neither answers nor closes in time.
    void serve(std::string_view bytes);

private:
    void start();
    void stop();
    std::string exchange(std::string_view bytes, bool& closedCleanly) const;
    static void checkAnswers(std::string_view received, bool closedCleanly);

    std::filesystem::path folder_;
    std::unique_ptr<FuzzStore> store_;
    std::unique_ptr<server::Server> server_;
    std::size_t served_ = 0;
};

} // namespace quillora::fuzz
