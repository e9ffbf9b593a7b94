#pragma once

#include "OpenAccessRules.h"
#include "server/rules/ClassroomRules.h"

#include <atomic>

// The classroom's rules for everything the screens do, and none while a test sets up or
// inspects the store through TestServer's helpers, as the people on other phones would
// have left it; or none at all, for the tests of the client's own mechanics.
class FixtureRules : public quillora::server::AccessRules
{
public:
    std::unique_ptr<quillora::server::CallerAccess>
    forCaller(const quillora::server::Caller& caller,
              quillora::server::storage::StorageReader& reader) const override
    {
        return lifts_ > 0 ? openRules_.forCaller(caller, reader)
                          : classroomRules_.forCaller(caller, reader);
    }

    // Lifts the rules for as long as it lives.
    class Lifted
    {
    public:
        explicit Lifted(FixtureRules& rules) : rules_(rules) { ++rules_.lifts_; }
        ~Lifted() { --rules_.lifts_; }
        Lifted(const Lifted&) = delete;
        Lifted& operator=(const Lifted&) = delete;

    private:
        FixtureRules& rules_;
    };

private:
    quillora::server::ClassroomRules classroomRules_;
    OpenAccessRules openRules_;
    std::atomic<int> lifts_ = 0;
};
