// A job that throws is logged and leaves its worker, and the process, running.
#include "server/http/WorkerPool.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The pool's single worker has to survive a std::runtime_error and a thrown int before it can
// reach the third job, which sets the promise.
TEST(WorkerPoolTest, AJobThatThrowsIsLoggedAndTheWorkerGoesOn)
{
    quillora::server::WorkerPool pool(1);
    std::promise<void> ran;
    testing::internal::CaptureStderr();
    pool.post([] { throw std::runtime_error("job \x1b[31mfailed"); });
    pool.post([] { throw 7; });
    pool.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pool.stop();
    const std::string log = testing::internal::GetCapturedStderr();
    // The raw escape byte in the message must be logged as the four characters \x1b.
    EXPECT_NE(log.find("job \\x1b[31mfailed"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown exception"), std::string::npos) << log;
}

} // namespace
