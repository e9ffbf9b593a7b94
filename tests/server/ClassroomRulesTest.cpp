// Who may read and write what in a school's store, over HTTP: every rule with the person it
// is for and the people it must refuse.
#include "server/rules/ClassroomRules.h"

#include "ServerFixture.h"

using nlohmann::json;

namespace {

enum Who
{
    Teacher,
    OtherTeacher,
    Student,
    OtherStudent,
    Parent,
    Stranger,
    People
};

const char* const names[People] = {"teacher",       "other teacher", "student",
                                   "other student", "parent",        "stranger"};

// Two classes, each with a teacher, a task and a reward; a student of each, who joined
// with the store's join batch; the first student's parent, linked from both sides; and a
// parent linked to nobody. Built only through calls the rules allow.
class ClassroomRulesTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        config().accessRules = std::make_shared<quillora::server::ClassroomRules>();
        restartServer();
        for (int who = 0; who < People; ++who) {
            people[who] =
                signUp(std::string(names[who]) + "@school.example", {{"fullName", names[who]}});
        }
        name(Parent, Student);
        name(Student, Parent);
        link = create(people[Parent], "Parenthood",
                      {{"parent", user(Parent)}, {"child", user(Student)}});
        theClass = makeClass(Teacher, "ABCDE");
        otherClass = makeClass(OtherTeacher, "FGHIJ");
        task = makeTask(Teacher, theClass);
        otherTask = makeTask(OtherTeacher, otherClass);
        reward = create(people[Teacher], "Reward",
                        {{"title", "Pizza"},
                         {"description", "A slice"},
                         {"pointsRequired", 10},
                         {"class", ref("Class", theClass)}});
        join(Student, theClass, task, people[Parent].id);
        join(OtherStudent, otherClass, otherTask, "");
        membership = find(Student, {{"kind", "ClassMember"},
                                    {"where", {{"theStudent", user(Student)}}}})[0]["objectId"];
        const auto copies =
            find(Student, {{"kind", "TaskCompletion"}, {"where", {{"task", ref("Task", task)}}}});
        ownCopy = copies[0]["objectId"];
        parentsCopy = copies[1]["objectId"];
    }

    json user(Who who) const { return ref("User", people[who].id); }

    void name(Who who, Who other)
    {
        ASSERT_EQ(
            as(who, "PATCH", "/v1/records/User/" + people[who].id,
               {{"set", {{"parenthoodEmail", std::string(names[other]) + "@school.example"}}}})
                .status,
            200u);
    }

    std::string makeClass(Who teacher, const std::string& code)
    {
        return create(people[teacher], "Class",
                      {{"name", "Class"},
                       {"teacher", user(teacher)},
                       {"classCode", code},
                       {"classType", "Math"}});
    }

    std::string makeTask(Who teacher, const std::string& classId)
    {
        return create(people[teacher], "Task",
                      {{"name", "Read"},
                       {"points", "10"},
                       {"forStudents", true},
                       {"forParents", true},
                       {"teacher", user(teacher)},
                       {"myClass", ref("Class", classId)}});
    }

    // The join as the app sends it: the membership, both sides of the relation, and the
    // copies of the class's task for the student and the student's parent.
    json joinBatch(Who student, const std::string& classId, const std::string& taskId,
                   const std::string& parentId) const
    {
        json member = {{"theClass", ref("Class", classId)},
                       {"theStudent", user(student)},
                       {"pointsEarned", 0}};
        json writes = {{{"update", "Class"},
                        {"id", classId},
                        {"addRelation", {{"students", {user(student)}}}}},
                       {{"update", "User"},
                        {"id", people[student].id},
                        {"addRelation", {{"classes", {ref("Class", classId)}}}}},
                       {{"create", "TaskCompletion"},
                        {"data",
                         {{"task", ref("Task", taskId)},
                          {"isCompleted", false},
                          {"asignee", user(student)}}}}};
        if (!parentId.empty()) {
            member["theParent"] = ref("User", parentId);
            writes.push_back({{"create", "TaskCompletion"},
                              {"data",
                               {{"task", ref("Task", taskId)},
                                {"isCompleted", false},
                                {"asignee", ref("User", parentId)},
                                {"theStudent", user(student)}}}});
        }
        writes.push_back({{"create", "ClassMember"}, {"data", member}});
        return {{"writes", writes}};
    }

    void join(Who student, const std::string& classId, const std::string& taskId,
              const std::string& parentId)
    {
        const auto response =
            as(student, "POST", "/v1/batch", joinBatch(student, classId, taskId, parentId));
        ASSERT_EQ(response.status, 200u) << response.body;
    }

    // Marks a copy and moves the membership's points by the task's points.
    json marking(const std::string& copy, bool done, std::int64_t by) const
    {
        json increment = {{"by", by}};
        if (!done) {
            increment["floor"] = 0;
        }
        return {{"writes",
                 {{{"update", "TaskCompletion"}, {"id", copy}, {"set", {{"isCompleted", done}}}},
                  {{"update", "ClassMember"},
                   {"id", membership},
                   {"increment", {{"pointsEarned", increment}}}}}}};
    }

    json claiming() const
    {
        return {{"writes",
                 {{{"update", "ClassMember"},
                   {"id", membership},
                   {"set", {{"desiredReward", nullptr}}},
                   {"increment", {{"pointsEarned", {{"by", -10}, {"min", 0}}}}}},
                  {{"update", "Reward"},
                   {"id", reward},
                   {"addRelation", {{"usersWhoEarned", {user(Student)}}}}}}}};
    }

    HttpTestClient::Response as(Who who, const std::string& method, const std::string& target,
                                const json& body = nullptr)
    {
        return call(method, target, body, people[who].token);
    }

    json find(Who who, const json& query)
    {
        const auto response = as(who, "POST", "/v1/query", query);
        EXPECT_EQ(response.status, 200u) << response.body;
        return response.json()["records"];
    }

    json stored(const std::string& kind, const std::string& id)
    {
        return as(Teacher, "GET", "/v1/records/" + kind + "/" + id).json()["record"]["data"];
    }

    Account people[People];
    std::string link, theClass, otherClass, task, otherTask, reward, membership, ownCopy,
        parentsCopy;
};

TEST_F(ClassroomRulesTest, EachRuleServesItsPeopleAndRefusesTheRest)
{
    struct Case
    {
        std::string rule;
        std::string method;
        std::string target;
        json body;
        std::vector<Who> allowed;
        std::vector<Who> refused;
        // 403 or 404 for a refusal; 200 for a query that answers with nothing.
        unsigned refusal;
    };
    const auto get = [](const std::string& kind, const std::string& id) {
        return "/v1/records/" + kind + "/" + id;
    };
    const auto query = [](const json& body) { return body; };
    // Writes come last: their refusals run before the write they allow.
    const std::vector<Case> cases = {
        {"a class is read by its people",
         "GET",
         get("Class", theClass),
         nullptr,
         {Teacher, Student, Parent},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a task is read by its class's people",
         "GET",
         get("Task", task),
         nullptr,
         {Teacher, Student, Parent},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a reward is read by its class's people",
         "GET",
         get("Reward", reward),
         nullptr,
         {Teacher, Student, Parent},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a student's copy: the student, the parent, the teacher",
         "GET",
         get("TaskCompletion", ownCopy),
         nullptr,
         {Student, Parent, Teacher},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a membership: the student, the parent, the teacher",
         "GET",
         get("ClassMember", membership),
         nullptr,
         {Student, Parent, Teacher},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a link: its two sides",
         "GET",
         get("Parenthood", link),
         nullptr,
         {Parent, Student},
         {OtherStudent, Stranger, OtherTeacher},
         404},
        {"a student's account: the people the student meets",
         "GET",
         get("User", people[Student].id),
         nullptr,
         {Teacher, Parent},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a teacher's tasks are listed for the class's people",
         "POST",
         "/v1/query",
         query({{"kind", "Task"}, {"where", {{"teacher", user(Teacher)}}}}),
         {Teacher, Student, Parent},
         {OtherTeacher, OtherStudent, Stranger},
         200},
        {"a class's tasks are listed for whoever has its id, as a joining student",
         "POST",
         "/v1/query",
         query({{"kind", "Task"}, {"where", {{"myClass", ref("Class", theClass)}}}}),
         {OtherStudent},
         {},
         0},
        {"a student's copies are listed for the student, the parent and the teacher",
         "POST",
         "/v1/query",
         query({{"kind", "TaskCompletion"}, {"where", {{"asignee", user(Student)}}}}),
         {Student, Parent, Teacher},
         {OtherTeacher, OtherStudent, Stranger},
         200},
        {"a class's students are listed for its people",
         "POST",
         "/v1/query",
         query({{"relatedTo", {{"kind", "Class"}, {"id", theClass}, {"key", "students"}}}}),
         {Teacher, Student, Parent},
         {OtherTeacher, OtherStudent, Stranger},
         404},
        {"a class is found by its exact code",
         "POST",
         "/v1/query",
         query({{"kind", "Class"}, {"where", {{"classCode", "ABCDE"}}}}),
         {OtherStudent, Stranger},
         {},
         0},
        {"nobody lists all users",
         "POST",
         "/v1/query",
         query({{"kind", "User"}}),
         {},
         {Teacher, Student, Parent, Stranger},
         403},
        {"nobody lists all classes",
         "POST",
         "/v1/query",
         query({{"kind", "Class"}}),
         {},
         {Teacher, Student, Stranger},
         403},
        {"nobody writes kinds the store does not keep",
         "POST",
         "/v1/records/Note",
         {{"data", {{"text", "hi"}}}},
         {},
         {Teacher, Student},
         403},
        {"a student marks only the own copy",
         "PATCH",
         get("TaskCompletion", ownCopy),
         {{"set", {{"isCompleted", false}}}},
         {Student},
         {Teacher, Parent, OtherStudent, OtherTeacher},
         403},
        {"a student chooses a reward of the class",
         "PATCH",
         get("ClassMember", membership),
         {{"set", {{"desiredReward", ref("Reward", reward)}}}},
         {Student},
         {Teacher, Parent, OtherStudent},
         403},
        {"tasks are set by the class's teacher",
         "POST",
         "/v1/records/Task",
         {{"data", {{"name", "More"}, {"points", "10"}, {"myClass", ref("Class", theClass)}}}},
         {Teacher},
         {OtherTeacher, Student, Parent},
         403},
        {"tasks are changed by the class's teacher",
         "PATCH",
         get("Task", task),
         {{"set", {{"points", "200"}}}},
         {Teacher},
         {OtherTeacher, Student, Parent},
         403},
        {"copies are handed out by the class's teacher",
         "POST",
         "/v1/records/TaskCompletion",
         {{"data",
           {{"task", ref("Task", task)}, {"isCompleted", false}, {"asignee", user(OtherStudent)}}}},
         {Teacher},
         {OtherTeacher, OtherStudent, Student},
         403},
        {"rewards are set by the class's teacher",
         "POST",
         "/v1/records/Reward",
         {{"data", {{"title", "T"}, {"pointsRequired", 1}, {"class", ref("Class", theClass)}}}},
         {Teacher},
         {OtherTeacher, Student},
         403},
        {"a class is made by the teacher it names",
         "POST",
         "/v1/records/Class",
         {{"data", {{"name", "Mine"}, {"teacher", user(OtherTeacher)}}}},
         {OtherTeacher},
         {Teacher, Student},
         403},
        {"a class changes only by a join",
         "PATCH",
         get("Class", theClass),
         {{"addRelation", {{"students", {user(OtherStudent)}}}}},
         {},
         {OtherStudent, Teacher},
         403},
        {"a link needs the other side's naming",
         "POST",
         "/v1/records/Parenthood",
         {{"data", {{"parent", user(Stranger)}, {"child", user(Student)}}}},
         {},
         {Stranger},
         403},
        {"no membership is deleted",
         "DELETE",
         get("ClassMember", membership),
         nullptr,
         {},
         {Student, Teacher},
         403},
        {"rewards are deleted by the class's teacher",
         "DELETE",
         get("Reward", reward),
         nullptr,
         {Teacher},
         {OtherTeacher, Student, Parent},
         403},
        {"tasks are deleted by the class's teacher",
         "DELETE",
         get("Task", task),
         nullptr,
         {Teacher},
         {OtherTeacher, Student, Parent},
         403},
        {"no class is deleted",
         "DELETE",
         get("Class", theClass),
         nullptr,
         {},
         {Teacher, Student},
         403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        for (Who who : c.refused) {
            SCOPED_TRACE(names[who]);
            const auto response = as(who, c.method, c.target, c.body);
            ASSERT_EQ(response.status, c.refusal) << response.body;
            if (c.refusal == 200) {
                EXPECT_TRUE(response.json()["records"].empty()) << response.body;
            } else {
                EXPECT_EQ(response.json()["code"], c.refusal == 403 ? "forbidden" : "not_found");
            }
        }
        for (Who who : c.allowed) {
            SCOPED_TRACE(names[who]);
            const auto response = as(who, c.method, c.target, c.body);
            ASSERT_LT(response.status, 300u) << response.body;
            if (c.method == "POST" && c.target == "/v1/query") {
                EXPECT_FALSE(response.json()["records"].empty());
            }
        }
    }
}

TEST_F(ClassroomRulesTest, OthersSeeOnlyWhatTheScreensShowOfAnAccount)
{
    const json forTeacher =
        as(Teacher, "GET", "/v1/records/User/" + people[Student].id).json()["record"]["data"];
    EXPECT_EQ(forTeacher["fullName"], "student");
    EXPECT_FALSE(forTeacher.contains("username")) << forTeacher;
    EXPECT_FALSE(forTeacher.contains("parenthoodEmail")) << forTeacher;

    // Whoever types an e-mail finds that one account, and what it named only if it names them.
    const auto byEmail = [&](Who who) {
        return find(who, {{"kind", "User"}, {"where", {{"username", "student@school.example"}}}});
    };
    EXPECT_EQ(byEmail(Parent)[0]["data"]["parenthoodEmail"], "parent@school.example");
    EXPECT_FALSE(byEmail(Stranger)[0]["data"].contains("parenthoodEmail"));
    EXPECT_EQ(byEmail(Stranger)[0]["data"]["username"], "student@school.example");
}

TEST_F(ClassroomRulesTest, PointsMoveOnlyWithAMarkingOrAClaim)
{
    // The parent's copy moves the child's points too; marking back takes them away.
    ASSERT_EQ(as(Student, "POST", "/v1/batch", marking(ownCopy, true, 10)).status, 200u);
    ASSERT_EQ(as(Parent, "POST", "/v1/batch", marking(parentsCopy, true, 10)).status, 200u);
    EXPECT_EQ(stored("ClassMember", membership)["pointsEarned"], 20);

    const std::vector<std::pair<std::string, json>> refused = {
        {"more than the task's points", marking(ownCopy, false, 11)},
        {"a copy whose flag does not flip", marking(ownCopy, true, 10)},
        {"the other student's copy",
         marking(find(OtherStudent, {{"kind", "TaskCompletion"}})[0]["objectId"], true, 10)},
        {"an increment alone",
         {{"writes",
           {{{"update", "ClassMember"},
             {"id", membership},
             {"increment", {{"pointsEarned", {{"by", 100}}}}}}}}}},
        {"a set",
         {{"writes",
           {{{"update", "ClassMember"}, {"id", membership}, {"set", {{"pointsEarned", 1000}}}}}}}},
        {"a claim of a reward not chosen", claiming()},
    };
    for (const auto& [name, batch] : refused) {
        SCOPED_TRACE(name);
        const auto response = as(Student, "POST", "/v1/batch", batch);
        EXPECT_EQ(response.status, 403u) << response.body;
    }
    EXPECT_EQ(stored("ClassMember", membership)["pointsEarned"], 20);

    ASSERT_EQ(as(Student, "PATCH", "/v1/records/ClassMember/" + membership,
                 {{"set", {{"desiredReward", ref("Reward", reward)}}}})
                  .status,
              200u);
    ASSERT_EQ(as(Student, "POST", "/v1/batch", claiming()).status, 200u);
    EXPECT_EQ(stored("ClassMember", membership)["pointsEarned"], 10);
}

TEST_F(ClassroomRulesTest, AJoinIsForOneselfAndTheOwnParentOnly)
{
    // The other student joins the first class, but hands the parent a copy meant for
    // another child: the whole join is refused.
    json batch = joinBatch(OtherStudent, theClass, task, people[Parent].id);
    ASSERT_EQ(as(OtherStudent, "POST", "/v1/batch", batch).status, 403u);
    EXPECT_TRUE(
        find(Teacher, {{"relatedTo", {{"kind", "Class"}, {"id", theClass}, {"key", "students"}}}})
            .size() == 1);
    join(OtherStudent, theClass, task, "");
}

TEST_F(ClassroomRulesTest, APictureIsReadByWhoeverMayReadItsAccount)
{
    const auto uploaded =
        call("POST", "/v1/files?name=profilePic", json("png"), people[Student].token);
    ASSERT_EQ(uploaded.status, 201u) << uploaded.body;
    const json file = uploaded.json()["file"];
    ASSERT_EQ(as(Student, "PATCH", "/v1/records/User/" + people[Student].id,
                 {{"set", {{"profilePic", file}}}})
                  .status,
              200u);
    const std::string target = "/v1/files/" + file["id"].get<std::string>();
    EXPECT_EQ(as(Teacher, "GET", target).status, 200u);
    EXPECT_EQ(as(Parent, "GET", target).status, 200u);
    EXPECT_EQ(as(OtherTeacher, "GET", target).status, 404u);
    EXPECT_EQ(as(Stranger, "GET", target).status, 404u);
}

// A signed-in student tries what a curious student would; every step fails and changes
// nothing.
TEST_F(ClassroomRulesTest, AStudentsAttackFailsOnEveryStep)
{
    const auto refusedAndKept = [&](const char* step, HttpTestClient::Response response) {
        SCOPED_TRACE(step);
        EXPECT_GE(response.status, 400u) << response.body;
    };
    refusedAndKept("delete the class", as(Student, "DELETE", "/v1/records/Class/" + theClass));
    refusedAndKept("raise own points", as(Student, "PATCH", "/v1/records/ClassMember/" + membership,
                                          {{"set", {{"pointsEarned", 1000}}}}));
    refusedAndKept("raise own points by an increment",
                   as(Student, "PATCH", "/v1/records/ClassMember/" + membership,
                      {{"increment", {{"pointsEarned", {{"by", 1000}}}}}}));
    ASSERT_EQ(as(Student, "PATCH", "/v1/records/ClassMember/" + membership,
                 {{"set", {{"desiredReward", ref("Reward", reward)}}}})
                  .status,
              200u);
    refusedAndKept("claim without the points", as(Student, "POST", "/v1/batch", claiming()));
    refusedAndKept("list all users", as(Student, "POST", "/v1/query", {{"kind", "User"}}));
    refusedAndKept("list all class codes", as(Student, "POST", "/v1/query", {{"kind", "Class"}}));
    refusedAndKept("delete the teacher's task", as(Student, "DELETE", "/v1/records/Task/" + task));

    EXPECT_EQ(stored("Class", theClass)["classCode"], "ABCDE");
    EXPECT_EQ(stored("ClassMember", membership)["pointsEarned"], 0);
    EXPECT_EQ(stored("Task", task)["name"], "Read");
    EXPECT_TRUE(find(Teacher, {{"relatedTo",
                                {{"kind", "Reward"}, {"id", reward}, {"key", "usersWhoEarned"}}}})
                    .empty());
}

} // namespace
