// Random school days against a real server with the school's rules, over HTTP, checked
// against a model of what the store must hold. Students join, the teacher sets tasks and
// hands them out, students and a parent mark and un-mark their copies, students choose and
// claim rewards, the teacher gives awards and deductions and deletes tasks with their
// copies; some steps are sent by two or three clients at once, and some are a hostile
// client's, which the store must refuse without changing anything. After every step the
// store must equal the model after some serial order of the step's actions; after every
// day it must keep every invariant ClassroomCheck knows.
#include "ClassroomModel.h"

#include "ClassroomAction.h"
#include "ClassroomDriver.h"
#include "ServerFixture.h"
#include "StorageBackend.h"
#include "server/rules/ClassroomCheck.h"
#include "server/rules/ClassroomRules.h"
#include "server/storage/StorageFactory.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <latch>
#include <numeric>
#include <optional>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <sstream>
#include <thread>

using nlohmann::json;
using Type = ClassroomAction::Type;

namespace {

// Unless RC_PARAMS says otherwise: each case is a day of a class of its own, a few seconds
// of HTTP on a busy machine at most, so a run holds few of them.
constexpr int cases = 16;
constexpr int maxSteps = 24;

// What a step asks for, in terms that stay meaningful however the day went before it and
// however rapidcheck shrinks it: a person by number, a task or a copy by its place among
// those that exist, an amount. resolve() makes it an action on the records of the moment.
struct Op
{
    enum Kind
    {
        Join,
        AddTask,
        Mark,
        Choose,
        Claim,
        Award,
        DeleteTask,
        Hostile
    };
    Kind kind = Join;
    int who = 0;   // the student: A, B or C
    int which = 0; // a place among tasks, copies or rewards, or a task's kind
    int amount = 0;
};

// One op, sent once; or several sent at once from threads, by their people; or one op
// sent by several threads at once, as two phones of one person might.
struct Step
{
    std::vector<Op> ops;
    int times = 1;
};

void showValue(const Op& op, std::ostream& out)
{
    static const char* const kinds[] = {"Join",  "AddTask", "Mark",       "Choose",
                                        "Claim", "Award",   "DeleteTask", "Hostile"};
    out << kinds[op.kind] << "(who " << op.who << ", which " << op.which << ", amount " << op.amount
        << ")";
}

void showValue(const Step& step, std::ostream& out)
{
    out << (step.ops.size() > 1 ? "together[" : step.times > 1 ? "race[" : "[");
    for (std::size_t i = 0; i < step.ops.size(); ++i) {
        out << (i ? ", " : "");
        showValue(step.ops[i], out);
    }
    out << "]" << (step.times > 1 ? " x" + std::to_string(step.times) : "");
}

rc::Gen<Op> anyOp()
{
    return rc::gen::build<Op>(
        rc::gen::set(&Op::kind, rc::gen::weightedElement<Op::Kind>({{4, Op::Join},
                                                                    {4, Op::AddTask},
                                                                    {10, Op::Mark},
                                                                    {2, Op::Choose},
                                                                    {4, Op::Claim},
                                                                    {2, Op::Award},
                                                                    {1, Op::DeleteTask},
                                                                    {2, Op::Hostile}})),
        rc::gen::set(&Op::who, rc::gen::inRange(0, 3)),
        rc::gen::set(&Op::which, rc::gen::inRange(0, 8)),
        rc::gen::set(&Op::amount, rc::gen::inRange(-12, 13)));
}

// At rapidcheck's nominal size whatever the length of the day: its ranges narrow with the
// size, and would hold every step to student A and the smallest amounts.
rc::Gen<Step> anyStep()
{
    return rc::gen::resize(rc::kNominalSize,
                           rc::gen::weightedOneOf<Step>(
                               {{6, rc::gen::map(anyOp(),
                                                 [](Op op) {
                                                     return Step{{op}, 1};
                                                 })},
                                {2,
                                 rc::gen::map(rc::gen::mapcat(
                                                  rc::gen::inRange(2, 4),
                                                  [](int n) {
                                                      return rc::gen::container<std::vector<Op>>(
                                                          std::size_t(n), anyOp());
                                                  }),
                                              [](std::vector<Op> ops) {
                                                  return Step{std::move(ops), 1};
                                              })},
                                {1, rc::gen::map(rc::gen::pair(anyOp(), rc::gen::inRange(2, 4)),
                                                 [](std::pair<Op, int> race) {
                                                     return Step{{race.first}, race.second};
                                                 })}}));
}

// The action an op asks for on the class as the model has it, or none when the app would
// offer no such thing now (a copy where there is none, a reward when nobody joined).
// Hostile actions are made only for steps of their own.
std::optional<ClassroomAction> resolve(const Op& op, const ClassroomModel& model, int& nextTask,
                                       bool alone)
{
    ClassroomAction action;
    action.person = ClassroomAction::StudentA + op.who;
    const bool joined = model.members.count(action.person) > 0;
    // For what only a member does: the student `who` names, or the next one who joined.
    const auto someMember = [&]() -> const ClassroomModel::Member* {
        for (int next = 0; next < 3; ++next) {
            action.person = ClassroomAction::StudentA + (op.who + next) % 3;
            if (const auto found = model.members.find(action.person);
                found != model.members.end()) {
                return &found->second;
            }
        }
        return nullptr;
    };
    const auto nthCopy = [&](int n) -> std::optional<ClassroomAction::CopyKey> {
        if (model.copies.empty()) {
            return std::nullopt;
        }
        return std::next(model.copies.begin(), std::abs(n) % std::ssize(model.copies))->first;
    };
    const auto nthTask = [&](int n) -> std::optional<int> {
        if (model.tasks.empty()) {
            return std::nullopt;
        }
        return std::next(model.tasks.begin(), std::abs(n) % std::ssize(model.tasks))->first;
    };
    const auto onCopy =
        [&](Type type,
            std::optional<ClassroomAction::CopyKey> copy) -> std::optional<ClassroomAction> {
        if (!copy) {
            return std::nullopt;
        }
        action.type = type;
        action.copy = *copy;
        action.seen = model.copies.at(*copy).completed;
        return action;
    };
    switch (op.kind) {
    case Op::Join:
        action.type = Type::Join;
        return action;
    case Op::AddTask:
        action.type = Type::AddTask;
        action.task = nextTask++;
        action.amount = std::abs(op.amount) % 11;
        action.forStudents = op.which % 4 != 2;
        action.forParents = op.which % 4 >= 2;
        return action;
    case Op::Mark:
        return onCopy(Type::Mark, nthCopy(op.which));
    case Op::Choose:
    case Op::Claim:
    case Op::Award: {
        const ClassroomModel::Member* member = someMember();
        if (!member) {
            return std::nullopt;
        }
        // The app offers a claim once the student chose a reward: until then, a choice.
        action.type = op.kind == Op::Award                           ? Type::Award
                      : op.kind == Op::Claim && member->desired >= 0 ? Type::Claim
                                                                     : Type::Choose;
        action.reward = action.type == Type::Claim ? member->desired : op.which % 2;
        action.amount = op.amount == 0 ? 1 : op.amount;
        return action;
    }
    case Op::DeleteTask:
        if (const auto task = nthTask(op.which)) {
            action.type = Type::DeleteTask;
            action.task = *task;
            return action;
        }
        return std::nullopt;
    case Op::Hostile:
        break;
    }
    if (!alone) {
        return std::nullopt;
    }
    switch (op.which % 6) {
    case 0:
        return onCopy(Type::FlipTwice, nthCopy(op.amount));
    case 1:
        if (const auto task = nthTask(op.amount)) {
            action.type = Type::CopyForOutsider;
            action.task = *task;
            action.person = joined ? int(ClassroomAction::Stranger) : action.person;
            return action;
        }
        return std::nullopt;
    case 2:
        return onCopy(Type::SecondCopy, nthCopy(op.amount));
    case 3:
        if (!someMember()) {
            return std::nullopt;
        }
        action.type = Type::Increment;
        return action;
    case 4:
        action.type = Type::UnchosenClaim;
        action.reward = joined && model.members.at(action.person).desired == 0 ? 1 : 0;
        return action;
    default:
        for (const auto& [copy, state] : model.copies) {
            if (copy.asignee != action.person) {
                return onCopy(Type::OthersCopy, copy);
            }
        }
        return std::nullopt;
    }
}

// rapidcheck/gtest.h's RC_GTEST_PROP runs a property 100 times unless RC_PARAMS says
// otherwise; a case here is a whole day over HTTP, so without RC_PARAMS this runs `cases`
// of them. With RC_PARAMS (a seed, a reproduce string, max_success), rapidcheck's own
// settings hold, as for any RC_GTEST_PROP.
template <class Property> void checkProperty(Property property)
{
    if (std::getenv("RC_PARAMS")) {
        rc::detail::checkGTest(std::move(property));
        return;
    }
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    params.maxSuccess = cases;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    rc::detail::TestMetadata metadata;
    metadata.id = std::string(test->test_suite_name()) + "/" + test->name();
    metadata.description = test->name();
    const auto result = rc::detail::checkTestable(std::move(property), metadata, params);
    if (!result.template is<rc::detail::SuccessResult>()) {
        std::ostringstream message;
        rc::detail::printResultMessage(result, message);
        FAIL() << message.str() << "\nTo run these cases again: RC_PARAMS=\"seed=" << params.seed
               << " max_success=" << cases << "\"";
    }
}

class ClassroomModelTest : public ServerFixture,
                           public ::testing::WithParamInterface<const StorageBackend*>
{
protected:
    // The students, the first student's parent (linked from both sides) and a stranger,
    // who take part in every day; each day has a teacher and a class of its own.
    void SetUp() override
    {
        ServerFixture::SetUp();
        const std::string database = GetParam()->freshDatabase(folder);
        config().databasePath = database;
        config().accessRules = std::make_shared<quillora::server::ClassroomRules>();
        config().dbConnections = 4;
        restartServer();
        storage = quillora::server::storage::StorageFactory::open(database, 2);
        for (int person = ClassroomAction::StudentA; person < ClassroomAction::People; ++person) {
            people[person] = signUp(username(person));
        }
        for (const auto& [who, named] :
             {std::pair(ClassroomAction::Parent, ClassroomAction::StudentA),
              std::pair(ClassroomAction::StudentA, ClassroomAction::Parent)}) {
            ASSERT_EQ(call("PATCH", "/v1/records/User/" + people[who].id,
                           {{"set", {{"parenthoodEmail", username(named)}}}}, people[who].token)
                          .status,
                      200u);
        }
        create(people[ClassroomAction::Parent], "Parenthood",
               {{"parent", ref("User", people[ClassroomAction::Parent].id)},
                {"child", ref("User", people[ClassroomAction::StudentA].id)}});
    }

    void TearDown() override
    {
        storage.reset();
        ServerFixture::TearDown();
    }

    static std::string username(int person)
    {
        return std::string(ClassroomAction::name(person)) + "@school.example";
    }

    // A new teacher's class with two rewards, for one day.
    ClassroomDriver newClass()
    {
        const int day = ++days;
        ClassroomDriver::People everyone = people;
        const auto signedUp =
            call("POST", "/v1/users",
                 {{"username", "teacher" + std::to_string(day) + "@school.example"},
                  {"password", "secret1"}});
        RC_ASSERT(signedUp.status == 201u);
        everyone[ClassroomAction::Teacher] = {signedUp.json()["user"]["objectId"],
                                              signedUp.json()["sessionToken"]};
        const Account& teacher = everyone[ClassroomAction::Teacher];
        // "M" and the day's number in four letters: a code of its own for every day.
        std::string code = "M";
        for (int n = day, place = 0; place < 4; n /= 26, ++place) {
            code.insert(code.begin() + 1, char('A' + n % 26));
        }
        const auto made = call("POST", "/v1/records/Class",
                               {{"data",
                                 {{"name", "Day " + std::to_string(day)},
                                  {"teacher", ref("User", teacher.id)},
                                  {"classCode", code},
                                  {"classType", "Math"}}}},
                               teacher.token);
        RC_ASSERT(made.status == 201u);
        const std::string classId = made.json()["record"]["objectId"];
        std::array<std::string, 2> rewardIds;
        for (int reward = 0; reward < 2; ++reward) {
            const auto offered = call("POST", "/v1/records/Reward",
                                      {{"data",
                                        {{"title", "Reward " + std::to_string(reward)},
                                         {"description", "A treat"},
                                         {"pointsRequired", ClassroomModel::prices[reward]},
                                         {"class", ref("Class", classId)}}}},
                                      teacher.token);
            RC_ASSERT(offered.status == 201u);
            rewardIds[std::size_t(reward)] = offered.json()["record"]["objectId"];
        }
        return ClassroomDriver(server->port(), everyone, classId, rewardIds);
    }

    // Sends the actions, from threads of their own when there are several, their writes at
    // once, and answers their statuses.
    static std::vector<int> send(ClassroomDriver& driver,
                                 const std::vector<ClassroomAction>& actions)
    {
        std::vector<int> statuses(actions.size());
        if (actions.size() == 1) {
            statuses[0] = driver.run(actions[0]);
            return statuses;
        }
        std::latch together(std::ptrdiff_t(actions.size()));
        std::vector<std::exception_ptr> errors(actions.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            threads.emplace_back([&, i] {
                try {
                    statuses[i] = driver.run(actions[i], &together);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& error : errors) {
            if (error) {
                std::rethrow_exception(error);
            }
        }
        return statuses;
    }

    // Whether the store and the statuses are what some serial order of the actions gives
    // from `model`; if so, `model` becomes that.
    static bool serialOrder(ClassroomModel& model, const std::vector<ClassroomAction>& actions,
                            const std::vector<int>& statuses, const ClassroomModel& stored)
    {
        std::vector<std::size_t> order(actions.size());
        std::iota(order.begin(), order.end(), 0);
        do {
            ClassroomModel candidate = model;
            std::vector<int> expected(actions.size());
            for (const std::size_t i : order) {
                expected[i] = candidate.apply(actions[i]);
            }
            if (expected == statuses && candidate == stored) {
                model = std::move(candidate);
                return true;
            }
        } while (std::next_permutation(order.begin(), order.end()));
        return false;
    }

    void day(const std::vector<Step>& steps)
    {
        const std::vector<std::string> brokenBefore = problems();
        ClassroomDriver driver = newClass();
        ClassroomModel model;
        int nextTask = 0;
        for (const Step& step : steps) {
            std::vector<ClassroomAction> actions;
            for (const Op& op : step.ops) {
                // Sent twice, a new task is two tasks; anything else is the same request.
                for (int time = 0; time < step.times; ++time) {
                    if (auto action = resolve(op, model, nextTask, step.ops.size() == 1)) {
                        actions.push_back(*action);
                    }
                }
            }
            if (actions.empty()) {
                continue;
            }
            const std::vector<int> statuses = send(driver, actions);
            const ClassroomModel stored = driver.read(*storage);
            std::ostringstream done;
            for (std::size_t i = 0; i < actions.size(); ++i) {
                done << (i ? " | " : "") << actions[i].describe() << " -> " << statuses[i];
            }
            RC_LOG() << done.str() << "\n";
            if (!serialOrder(model, actions, statuses, stored)) {
                ClassroomModel expected = model;
                std::ostringstream statusesExpected;
                for (const auto& action : actions) {
                    statusesExpected << " " << expected.apply(action);
                }
                RC_FAIL("no serial order of " + done.str() +
                        " gives what the store holds.\nIn the order sent the statuses would "
                        "be" +
                        statusesExpected.str() + " and the class\n" + expected.describe() +
                        "but the store holds\n" + stored.describe());
            }
        }
        // Only what this day broke: a day that failed before leaves its breaches behind.
        std::vector<std::string> found;
        for (const std::string& problem : problems()) {
            if (std::find(brokenBefore.begin(), brokenBefore.end(), problem) ==
                brokenBefore.end()) {
                found.push_back(problem);
                RC_LOG() << problem << "\n";
            }
        }
        RC_ASSERT(found.empty());
    }

    std::vector<std::string> problems()
    {
        std::vector<std::string> found;
        storage->read([&](quillora::server::storage::StorageReader& reader) {
            found = quillora::server::ClassroomCheck::problems(reader);
        });
        return found;
    }

    std::unique_ptr<quillora::server::storage::Storage> storage;
    ClassroomDriver::People people;
    int days = 0;
};

TEST_P(ClassroomModelTest, RandomDaysKeepTheModelsPointsAndTheStoresInvariants)
{
    checkProperty([this] {
        const auto steps =
            *rc::gen::resize(maxSteps, rc::gen::container<std::vector<Step>>(anyStep()));
        day(steps);
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, ClassroomModelTest, ::testing::ValuesIn(StorageBackend::all()),
                         [](const auto& backend) { return backend.param->name(); });

} // namespace
