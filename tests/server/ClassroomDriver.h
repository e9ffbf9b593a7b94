#pragma once

#include "ClassroomModel.h"
#include "HttpTestClient.h"
#include "ServerFixture.h"
#include "server/storage/Storage.h"

#include <array>
#include <cstdint>
#include <latch>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

// The people of one class using a store over HTTP: each ClassroomAction sent as the app
// sends it (reading what it needs, writing with its checks, reading again on a conflict),
// or as a hostile client would send it. run() may be called from several threads at once,
// each call on a connection of its own.
class ClassroomDriver
{
public:
    using Account = ServerFixture::Account;
    using People = std::array<Account, ClassroomAction::People>;

    ClassroomDriver(std::uint16_t port, People people, std::string classId,
                    std::array<std::string, 2> rewardIds);

    // Answers the status of the action's last request, or 0 when the app found nothing to
    // do (a student who is a member already). Actions run together from threads share
    // `together`, counting them: each reads what it needs, then waits for the others
    // before its write, so that all write at once on what they read.
    int run(const ClassroomAction& action, std::latch* together = nullptr);

    // What the storage holds of the class, in the model's terms, read straight from it; the
    // ids of memberships and copies are learnt from it for the actions that follow.
    ClassroomModel read(quillora::server::storage::Storage& storage);

    // The app's tries of a write that found the store changed since it read.
    static constexpr int tries = 5;

private:
    class Session;

    int join(Session& session, int student);
    int addTask(Session& session, const ClassroomAction& action);
    int handOut(Session& session, const std::string& taskId, const ClassroomAction& action);
    int deleteTask(Session& session, int task);
    int hostile(Session& session, const ClassroomAction& action);

    nlohmann::json user(int person) const;
    nlohmann::json copyData(const ClassroomAction::CopyKey& key);
    std::string taskId(int task);
    std::string copyId(const ClassroomAction::CopyKey& key);
    std::string membershipId(int student);
    int personOf(const std::string& userId) const;

    std::uint16_t port_;
    People people_;
    std::string classId_;
    std::array<std::string, 2> rewardIds_;

    std::mutex mutex_; // guards the ids below, which actions running together share
    std::map<int, std::string> taskIds_;
    std::map<ClassroomAction::CopyKey, std::string> copyIds_;
    std::map<int, std::string> membershipIds_;
};
