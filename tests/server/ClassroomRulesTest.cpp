// Who may read and write what in a school's store, over HTTP: every rule with the person it
// is for and the people it must refuse.
#include "server/rules/ClassroomRules.h"

#include "EventStreamClient.h"
#include "ServerFixture.h"
#include "StoreProblems.h"

#include <set>

using nlohmann::json;

namespace {

// Starts a server with the classroom rules, signs up six people and sends every request as one of
// them, by the account's token. The enumerators index both the printable names and the signed-up
// accounts, so a person is picked by one value throughout. The fixture builds two classes through
// ordinary requests and keeps the ids of what it made; small builders turn those ids into the
// batches for joining, marking and claiming. The tests send such batches, then compare the status,
// the refusal's text, the stored records or the events on open streams. Many of them end by asking
// the store file itself for inconsistencies.
enum Who
{
    Teacher,
    OtherTeacher,
    Student,
    OtherStudent,
    Parent,
    Stranger,
    // The count of the people above, 6, which sizes both arrays and bounds the sign-up loop. A new
    // person goes before it, with a name at the same position in `names`.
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
    // Each step uses what an earlier one made: accounts before links, classes before tasks, tasks
    // before joins. The steps run under the rules themselves, so a rule that grows stricter can
    // fail here, before a test's own body has run.
    void SetUp() override
    {
        ServerFixture::SetUp();
        // The rules go into the configuration and the server is restarted before the first
        // sign-up, so that every account and record below is made while they apply.
        config().accessRules = std::make_shared<quillora::server::ClassroomRules>();
        restartServer();
        for (int who = 0; who < People; ++who) {
            people[who] =
                signUp(std::string(names[who]) + "@school.example", {{"fullName", names[who]}});
        }
        // Each side names the other's e-mail before the link is made, because a link is refused
        // unless the other side has named the one who makes it. Here the parent makes it, so the
        // student's naming is the one that counts; other tests link a parent who has named nobody.
        name(Parent, Student);
        name(Student, Parent);
        link = create(people[Parent], "Parenthood",
                      {{"parent", user(Parent)}, {"child", user(Student)}});
        // Two teachers and two codes are needed: a teacher may make only one class, and a code
        // already in use is refused.
        theClass = makeClass(Teacher, "ABCDE");
        otherClass = makeClass(OtherTeacher, "FGHIJ");
        task = makeTask(Teacher, theClass);
        otherTask = makeTask(OtherTeacher, otherClass);
        // The price equals the worth of one marked copy of the task, 10 points. One marking
        // therefore pays for exactly one claim, which the tests on spending rely on.
        reward = create(people[Teacher], "Reward",
                        {{"title", "Pizza"},
                         {"description", "A slice"},
                         {"pointsRequired", 10},
                         {"class", ref("Class", theClass)}});
        // The first join names a parent and so makes two copies of the task, one for the student
        // and one for the parent; the second makes a single copy. Both come before the next task
        // is created, since a join must bring a copy of every task for students that the class has
        // at that moment.
        join(Student, theClass, task, people[Parent].id);
        join(OtherStudent, otherClass, otherTask, "");
        // Not handed out yet.
        newTask = create(people[Teacher], "Task",
                         {{"name", "Draw"},
                          {"points", "20"},
                          {"forStudents", true},
                          {"myClass", ref("Class", theClass)}});
        // The batch that joined the student made this record, and its id is looked up afterwards.
        // The student has joined one class, so the first record found is the membership.
        membership = find(Student, {{"kind", "ClassMember"},
                                    {"where", {{"theStudent", user(Student)}}}})[0]["objectId"];
        // Finds the two copies made by the first join. The query asks for no order: the indexes
        // below count on the student's copy coming before the parent's, which is the order in
        // which the join batch writes them.
        const auto copies =
            find(Student, {{"kind", "TaskCompletion"}, {"where", {{"task", ref("Task", task)}}}});
        ownCopy = copies[0]["objectId"];
        parentsCopy = copies[1]["objectId"];
    }

    // A reference to the account, in the form that record fields and relations take. It reads the
    // id at the time of the call, so it follows a test that puts another account into a slot.
    json user(Who who) const { return ref("User", people[who].id); }

    // Sets who `who` says their parent or child is, by e-mail. It overwrites an earlier naming, as
    // the field holds one address. A failed assertion leaves only this helper, not the test that
    // called it.
    void name(Who who, Who other)
    {
        ASSERT_EQ(
            as(who, "PATCH", "/v1/records/User/" + people[who].id,
               {{"set", {{"parenthoodEmail", std::string(names[other]) + "@school.example"}}}})
                .status,
            200u);
    }

    // The teacher who sends the request is also the one the class names; the rules refuse a class
    // made in someone else's name. Returns the new class's id.
    std::string makeClass(Who teacher, const std::string& code)
    {
        return create(people[teacher], "Class",
                      {{"name", "Class"},
                       {"teacher", user(teacher)},
                       {"classCode", code},
                       {"classType", "Math"}});
    }

    // The points are a string of digits here, while a reward's price is a number. With both flags
    // set, the task is owed to students and to their parents, so a student who joins with a parent
    // brings two copies of it.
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
    // copies of the class's tasks for the student and the student's parent.
    json joinBatch(Who student, const std::string& classId, const std::vector<std::string>& tasks,
                   const std::string& parentId) const
    {
        // The membership starts at 0 points, as points are moved by the store and not by the
        // student. It is filled in here but written at the end of the batch.
        json member = {{"theClass", ref("Class", classId)},
                       {"theStudent", user(student)},
                       {"pointsEarned", 0}};
        // These two updates hold positions 0 and 1 of the batch, so the first copy is at position
        // 2; a later test changes that copy by its index. The inner braces around a single
        // reference make an array with one element.
        json writes = {{{"update", "Class"},
                        {"id", classId},
                        {"addRelation", {{"students", {user(student)}}}}},
                       {{"update", "User"},
                        {"id", people[student].id},
                        {"addRelation", {{"classes", {ref("Class", classId)}}}}}};
        // One task with a parent gives 2 updates, 2 copies and 1 membership, 5 writes in all; two
        // tasks without a parent give 2 + 2 + 1, also 5. An empty list is accepted and gives a
        // batch without copies.
        for (const std::string& taskId : tasks) {
            writes.push_back({{"create", "TaskCompletion"},
                              {"data",
                               {{"task", ref("Task", taskId)},
                                {"isCompleted", false},
                                {"asignee", user(student)}}}});
            // The parent's copy is assigned to the parent but also says which student it is about.
            // That is how marking it can move the child's points. The student's own copy needs no
            // such field.
            if (!parentId.empty()) {
                writes.push_back({{"create", "TaskCompletion"},
                                  {"data",
                                   {{"task", ref("Task", taskId)},
                                    {"isCompleted", false},
                                    {"asignee", ref("User", parentId)},
                                    {"theStudent", user(student)}}}});
            }
        }
        // Without a parent the key is left out altogether instead of being set to an empty
        // reference.
        if (!parentId.empty()) {
            member["theParent"] = ref("User", parentId);
        }
        writes.push_back({{"create", "ClassMember"}, {"data", member}});
        return {{"writes", writes}};
    }

    // Joins with a single task, which is enough only while the class has no other task for
    // students. An empty `parentId` means no parent.
    void join(Who student, const std::string& classId, const std::string& taskId,
              const std::string& parentId)
    {
        const auto response =
            as(student, "POST", "/v1/batch", joinBatch(student, classId, {taskId}, parentId));
        ASSERT_EQ(response.status, 200u) << response.body;
    }

    // A marking as the app sends it: the flip, if the copy still shows what was seen. The
    // store moves the points.
    static json marking(const std::string& copy, bool done)
    {
        // The check counts copies with this id that still have the opposite value: marking as done
        // expects one copy with `isCompleted` false, and un-marking one with true. Nothing in the
        // batch speaks of points.
        return {{"checks",
                 {{{"query",
                    {{"kind", "TaskCompletion"},
                     {"where", {{"objectId", copy}, {"isCompleted", !done}}}}},
                   {"count", 1}}}},
                {"writes",
                 {{{"update", "TaskCompletion"}, {"id", copy}, {"set", {{"isCompleted", done}}}}}}};
    }

    // A claim as the app sends it: the student joins the reward's claimers; the store
    // spends the price.
    json claiming() const
    {
        // The price is not part of the claim, and neither is the membership that pays. The store
        // finds the claim valid only if the student has chosen this reward, so `choose()` comes
        // first.
        return {{"writes",
                 {{{"update", "Reward"},
                   {"id", reward},
                   {"addRelation", {{"usersWhoEarned", {user(Student)}}}}}}}};
    }

    // Records on the student's membership which reward they are saving for. The choice is used up
    // by a successful claim, so a second claim needs a new call.
    void choose(const std::string& rewardId)
    {
        ASSERT_EQ(as(Student, "PATCH", "/v1/records/ClassMember/" + membership,
                     {{"set", {{"desiredReward", ref("Reward", rewardId)}}}})
                      .status,
                  200u);
    }

    // Reads the first student's balance afresh through the teacher, who may read the membership
    // without being the one whose actions are tested.
    std::int64_t points() { return stored("ClassMember", membership)["pointsEarned"]; }

    // Looks at the store's file in the fixture's folder instead of asking the server, so it can
    // find inconsistencies that the answers over HTTP would not show. The tests expect an empty
    // list.
    std::vector<std::string> problems() { return storeProblems((folder / "store.db").string()); }

    // Sends a request with the person's token. GET and DELETE leave the body at its default of
    // null. Accounts that have no slot in `people` go through `call()` with their token instead.
    HttpTestClient::Response as(Who who, const std::string& method, const std::string& target,
                                const json& body = nullptr)
    {
        return call(method, target, body, people[who].token);
    }

    // For queries that must be answered with 200, even when nothing matches. A query that the
    // rules refuse outright is sent through `as()` instead, where the test can look at the status.
    json find(Who who, const json& query)
    {
        const auto response = as(who, "POST", "/v1/query", query);
        EXPECT_EQ(response.status, 200u) << response.body;
        return response.json()["records"];
    }

    // Reads as the first class's teacher, so it suits records which that teacher may read: the
    // class, its tasks, copies and memberships. The status is not checked here; a refusal shows up
    // as a missing value in the caller's comparison.
    json stored(const std::string& kind, const std::string& id)
    {
        return as(Teacher, "GET", "/v1/records/" + kind + "/" + id).json()["record"]["data"];
    }

    // Indexed by `Who`. One test puts a new account into the stranger's slot so that the helpers
    // act for that account.
    Account people[People];
    // Ids of the records made in `SetUp()`. Unless the name says "other", they belong to the first
    // class. `ownCopy` and `parentsCopy` are the student's and the parent's copy of `task`;
    // `newTask` has no copies yet.
    std::string link, theClass, otherClass, task, otherTask, newTask, reward, membership, ownCopy,
        parentsCopy;
};

// Runs a table of requests against one store, and the cases share its state from first to last. A
// write that is allowed stays in effect for the cases after it, so deletions stand near the end:
// the reads and changes of `ownCopy` must run before the batch that removes it with its task.
TEST_F(ClassroomRulesTest, EachRuleServesItsPeopleAndRefusesTheRest)
{
    // One request, sent unchanged by everybody on both lists. Where the body names a person, only
    // the sender varies: the class that names the stranger as its teacher is refused to the other
    // senders because it is not theirs.
    struct Case
    {
        std::string rule;
        std::string method;
        std::string target;
        json body;
        // Either list may be empty. With nobody allowed the case shows a ban for the people
        // listed; with nobody refused it shows something open to a person who has no tie to the
        // class yet.
        std::vector<Who> allowed;
        std::vector<Who> refused;
        // 403 or 404 for a refusal; 200 for a query that answers with nothing.
        unsigned refusal;
    };
    // Builds the path of a single record. The cases use it for PATCH and DELETE as well as GET.
    const auto get = [](const std::string& kind, const std::string& id) {
        return "/v1/records/" + kind + "/" + id;
    };
    // Returns its argument. Passing the nested braces through a parameter of type json fixes how
    // they are read inside the table. Within this test it hides the `query` that another test
    // calls with an account.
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
        {"the links of a list of children are found for the teacher and the links' sides",
         "POST",
         "/v1/query",
         query({{"kind", "Parenthood"},
                {"where", {{"child", {{"$in", {user(Student), user(OtherStudent)}}}}}}}),
         {Teacher, Parent, Student},
         {OtherTeacher, OtherStudent, Stranger},
         200},
        {"users and classes are not found by a list of values",
         "POST",
         "/v1/query",
         query(
             {{"kind", "User"}, {"where", {{"username", {{"$in", {"student@school.example"}}}}}}}),
         {},
         {Teacher, Stranger},
         403},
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
           {{"task", ref("Task", newTask)}, {"isCompleted", false}, {"asignee", user(Student)}}}},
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
         {{"data", {{"name", "Mine"}, {"teacher", user(Stranger)}, {"classCode", "KLMNO"}}}},
         {Stranger},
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
        {"tasks are deleted with their copies by the class's teacher",
         "POST",
         "/v1/batch",
         {{"writes",
           {{{"delete", "TaskCompletion"}, {"id", ownCopy}},
            {{"delete", "TaskCompletion"}, {"id", parentsCopy}},
            {{"delete", "Task"}, {"id", task}}}}},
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
    // For each case the refused people go first, so a deletion is tried by those who may not do it
    // while the record still exists. Otherwise a 404 for a missing record could stand in for the
    // refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        for (Who who : c.refused) {
            SCOPED_TRACE(names[who]);
            const auto response = as(who, c.method, c.target, c.body);
            // Stops the whole table at the first wrong status, since a write that slipped through
            // would change what the later cases start from. The two traces name the rule and the
            // person.
            ASSERT_EQ(response.status, c.refusal) << response.body;
            // There are two shapes of refusal. A query that may be asked but has nothing for this
            // person answers 200 with an empty list; otherwise the error code has to agree with
            // the status, "forbidden" for 403 and "not_found" for 404.
            if (c.refusal == 200) {
                EXPECT_TRUE(response.json()["records"].empty()) << response.body;
            } else {
                EXPECT_EQ(response.json()["code"], c.refusal == 403 ? "forbidden" : "not_found");
            }
        }
        for (Who who : c.allowed) {
            SCOPED_TRACE(names[who]);
            const auto response = as(who, c.method, c.target, c.body);
            // Accepts any success, because the table mixes requests that create a record, answered
            // with 201, with reads and changes answered with 200.
            ASSERT_LT(response.status, 300u) << response.body;
            // A query also answers 200 when it hides everything, so for the people allowed the
            // status alone proves nothing: at least one record must come back.
            if (c.method == "POST" && c.target == "/v1/query") {
                EXPECT_FALSE(response.json()["records"].empty());
            }
        }
    }
}

// The same account is read by three people with different ties to it, and each gets a different
// set of keys. The student set the e-mail of the parent during `SetUp()`, so there is a real value
// for the teacher's view to leave out.
TEST_F(ClassroomRulesTest, OthersSeeOnlyWhatTheScreensShowOfAnAccount)
{
    const json forTeacher =
        as(Teacher, "GET", "/v1/records/User/" + people[Student].id).json()["record"]["data"];
    EXPECT_EQ(forTeacher["fullName"], "student");
    EXPECT_FALSE(forTeacher.contains("username")) << forTeacher;
    EXPECT_FALSE(forTeacher.contains("parenthoodEmail")) << forTeacher;

    // Whoever types an e-mail finds that one account, and what it named only if it names
    // them; a stranger learns no name, role or picture.
    const auto byEmail = [&](Who who) {
        // Looks the account up by its exact user name, the one way in which the rules let a person
        // without a tie find an account.
        return find(who, {{"kind", "User"}, {"where", {{"username", "student@school.example"}}}});
    };
    // The parent sees the named address because it is the parent's own, and the full name because
    // of the link between them.
    EXPECT_EQ(byEmail(Parent)[0]["data"]["parenthoodEmail"], "parent@school.example");
    EXPECT_EQ(byEmail(Parent)[0]["data"]["fullName"], "student");
    // Compares the whole object, so a key newly shown to strangers fails here even if nobody
    // thought of testing for it by name.
    EXPECT_EQ(byEmail(Stranger)[0]["data"], json({{"username", "student@school.example"}}));

    // Another key beside the e-mail would tell a hidden value by the count.
    const auto oracle = as(
        Stranger, "POST", "/v1/query",
        {{"kind", "User"},
         {"where",
          {{"username", "student@school.example"}, {"parenthoodEmail", "parent@school.example"}}}});
    // Both values are right for this account, and still the query is refused. An answer of one
    // record against none would tell the stranger whether the guessed parent's address is correct.
    EXPECT_EQ(oracle.status, 403u) << oracle.body;
}

// Follows one balance through two markings and a claim: 0 + 10 for the student's copy, + 10 for
// the parent's, - 10 for the reward. No request carries an amount.
TEST_F(ClassroomRulesTest, TheStoreMovesPointsWithEachFlipAndClaim)
{
    // The parent's copy moves the child's points too; the flag alone is the marking.
    ASSERT_EQ(as(Student, "POST", "/v1/batch", marking(ownCopy, true)).status, 200u);
    // A plain update without the check that `marking()` adds. The points move all the same, so
    // they hang on the change of the flag and not on the shape of the request.
    ASSERT_EQ(as(Parent, "PATCH", "/v1/records/TaskCompletion/" + parentsCopy,
                 {{"set", {{"isCompleted", true}}}})
                  .status,
              200u);
    // 10 points from each of the two copies of the same task, both counted on the student's
    // membership.
    EXPECT_EQ(points(), 20);
    // Marking what is marked moves nothing.
    ASSERT_EQ(as(Student, "PATCH", "/v1/records/TaskCompletion/" + ownCopy,
                 {{"set", {{"isCompleted", true}}}})
                  .status,
              200u);
    EXPECT_EQ(points(), 20);

    choose(reward);
    ASSERT_EQ(as(Student, "POST", "/v1/batch", claiming()).status, 200u);
    // 20 points less the price of 10. What is left would pay for another reward, but the choice is
    // gone, as the next line shows.
    EXPECT_EQ(points(), 10);
    EXPECT_TRUE(stored("ClassMember", membership)["desiredReward"].is_null());
    // The claim also has to leave the student in the reward's list of claimers, exactly once.
    EXPECT_EQ(find(Teacher,
                   {{"relatedTo", {{"kind", "Reward"}, {"id", reward}, {"key", "usersWhoEarned"}}}})
                  .size(),
              1u);
    EXPECT_TRUE(problems().empty());
}

// Mark, claim, un-mark, mark again: the un-marking cannot take back what was spent, and
// the copy remembers it, so the task's 10 points buy one 10-point reward, not one a round.
TEST_F(ClassroomRulesTest, OneTasksPointsBuyAtMostOneReward)
{
    // Round 0 goes from 0 to 10 by the marking, to 0 by the claim, and stays at 0 at the
    // un-marking because there is nothing left to take back. In rounds 1 and 2 the marking does
    // not bring enough for the price, so the claim fails.
    int claimed = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(as(Student, "POST", "/v1/batch", marking(ownCopy, true)).status, 200u);
        // Chosen anew in every round, so that a refused claim can only be due to the points and
        // not to a missing choice.
        choose(reward);
        const auto claim = as(Student, "POST", "/v1/batch", claiming());
        // Adds 1 for a claim that went through and 0 for one that did not.
        claimed += claim.status == 200u;
        // The test does not fix here which round succeeds; it fixes how a failure must look, and
        // the count after the loop says how many successes there may be.
        if (claim.status != 200u) {
            EXPECT_EQ(claim.status, 409u) << claim.body;
            EXPECT_NE(claim.body.find("not enough points"), std::string::npos) << claim.body;
        }
        ASSERT_EQ(as(Student, "POST", "/v1/batch", marking(ownCopy, false)).status, 200u);
        // Holds after every round, whether or not the reward was claimed: the balance never falls
        // below 0 and no points are left over from the round.
        EXPECT_EQ(points(), 0);
    }
    EXPECT_EQ(claimed, 1);
    EXPECT_TRUE(problems().empty());
}

// Every movement of points leaves an entry, and the entries add up to the balance: 10 for the
// task, 3 from the teacher, then -13, which makes 0.
TEST_F(ClassroomRulesTest, TheLedgerExplainsEveryPointToWhoeverMayReadTheMembership)
{
    ASSERT_EQ(as(Student, "POST", "/v1/batch", marking(ownCopy, true)).status, 200u);
    // Asks for a ledger entry by hand, with an amount that may be negative. The body gives no
    // reason; the store fills that in, as the check on the deduction shows.
    const auto award = [&](Who who, int amount) {
        return as(who, "POST", "/v1/records/PointsEntry",
                  {{"data",
                    {{"member", ref("ClassMember", membership)},
                     {"amount", amount},
                     {"title", amount > 0 ? "Helped a classmate" : "Late homework"}}}});
    };
    EXPECT_EQ(award(Teacher, 3).status, 201u);
    // A deduction stops at 0 and says what it really took.
    const auto deduction = award(Teacher, -50);
    ASSERT_EQ(deduction.status, 201u) << deduction.body;
    // At that moment the balance is 10 + 3 = 13, so of the 50 asked for only 13 can be taken. The
    // entry keeps the amount that was really moved; with -50 in it the ledger would no longer add
    // up to the balance.
    EXPECT_EQ(deduction.json()["record"]["data"]["amount"], -13);
    EXPECT_EQ(deduction.json()["record"]["data"]["reason"], "deduction");
    EXPECT_EQ(points(), 0);
    // The student and the parent may read the ledger but not write to it, and another class's
    // teacher may do neither.
    for (Who who : {OtherTeacher, Student, Parent}) {
        EXPECT_EQ(award(who, 5).status, 403u) << names[who];
    }
    // The teacher may award points, so these two fail for the amount itself: an entry that moves
    // nothing, and one that is too large. Hence 400 and not 403.
    EXPECT_EQ(award(Teacher, 0).status, 400u);
    EXPECT_EQ(award(Teacher, 5000).status, 400u);

    // Sorted by creation time, because the checks below take the entries by position.
    const json ledger = {{"kind", "PointsEntry"},
                         {"where", {{"member", ref("ClassMember", membership)}}},
                         {"orderAscending", "createdAt"}};
    for (Who who : {Student, Parent, Teacher}) {
        const json entries = find(who, ledger);
        // Three entries for three movements: the awards refused above must not have left any trace
        // in the ledger.
        ASSERT_EQ(entries.size(), 3u) << names[who];
        EXPECT_EQ(entries[0]["data"]["reason"], "taskCompleted");
        EXPECT_EQ(entries[0]["data"]["title"], "Read");
        EXPECT_EQ(entries[1]["data"]["amount"], 3);
        EXPECT_EQ(entries[2]["data"]["title"], "Late homework");
    }
    for (Who who : {OtherTeacher, OtherStudent, Stranger}) {
        // The query itself is allowed to everyone here and answers 200; the people outside get an
        // empty list, not an error.
        EXPECT_TRUE(find(who, ledger).empty()) << names[who];
    }
    EXPECT_TRUE(problems().empty());
}

// The link is made after the join, so no batch could have carried the parent's copies. The store
// has to create them when the link appears.
TEST_F(ClassroomRulesTest, AParentWhoLinksLaterReceivesTheClassesTasksForParents)
{
    const Account child = signUp("child@school.example", {{"fullName", "child"}});
    const Account mum = signUp("mum@school.example", {{"fullName", "mum"}});
    // Only `forParents` is set, so a join does not bring a copy of this task for the child. The
    // class now has one task for both, one for students and one for parents.
    const std::string forParents = create(people[Teacher], "Task",
                                          {{"name", "Sign the form"},
                                           {"points", "30"},
                                           {"forParents", true},
                                           {"myClass", ref("Class", theClass)}});
    // The child joins with no parent: nobody receives the task for parents.
    json writes = {{{"update", "Class"},
                    {"id", theClass},
                    {"addRelation", {{"students", {ref("User", child.id)}}}}},
                   {{"create", "ClassMember"},
                    {"data",
                     {{"theClass", ref("Class", theClass)},
                      {"theStudent", ref("User", child.id)},
                      {"pointsEarned", 0}}}}};
    // Exactly the two tasks that are for students. Together with the roster and the membership
    // this makes a complete join; it is accepted although it leaves the class out of the child's
    // own account.
    for (const std::string& own : {task, newTask}) {
        writes.push_back({{"create", "TaskCompletion"},
                          {"data",
                           {{"task", ref("Task", own)},
                            {"isCompleted", false},
                            {"asignee", ref("User", child.id)}}}});
    }
    ASSERT_EQ(call("POST", "/v1/batch", {{"writes", writes}}, child.token).status, 200u);

    // The naming has to come before the link: the parent makes the link next, and it is accepted
    // on the strength of what the child has named.
    ASSERT_EQ(call("PATCH", "/v1/records/User/" + child.id,
                   {{"set", {{"parenthoodEmail", "mum@school.example"}}}}, child.token)
                  .status,
              200u);
    ASSERT_EQ(call("POST", "/v1/records/Parenthood",
                   {{"data", {{"parent", ref("User", mum.id)}, {"child", ref("User", child.id)}}}},
                   mum.token)
                  .status,
              201u);
    // No request in this test assigned anything to this account, so whatever is found here was
    // made by the store along with the link. The task for students only must not be among it.
    const json copies = query(mum, {{"kind", "TaskCompletion"},
                                    {"where", {{"asignee", ref("User", mum.id)}}}})["records"];
    ASSERT_EQ(copies.size(), 2u) << copies; // the task for both, and the one for parents
    // Each copy has to say whose it is, as marking a parent's copy moves that child's points.
    for (const json& copy : copies) {
        EXPECT_EQ(copy["data"]["theStudent"], ref("User", child.id));
    }
    EXPECT_TRUE(problems().empty());
}

// The parent in the batch is linked to the first student, not to the one who is joining. The
// second attempt differs only in leaving the parent out, and its success shows that the rest of
// the batch was in order.
TEST_F(ClassroomRulesTest, AJoinIsForOneselfAndTheOwnParentOnly)
{
    // The other student joins the first class, but hands the parent a copy meant for
    // another child: the whole join is refused.
    json batch = joinBatch(OtherStudent, theClass, {task, newTask}, people[Parent].id);
    ASSERT_EQ(as(OtherStudent, "POST", "/v1/batch", batch).status, 403u);
    // Still the first student alone: the roster update stood at the head of the refused batch and
    // must not have been stored.
    EXPECT_TRUE(
        find(Teacher, {{"relatedTo", {{"kind", "Class"}, {"id", theClass}, {"key", "students"}}}})
            .size() == 1);
    // This student is already in the other class, so the test also shows that one student may join
    // two classes.
    const auto joined = as(OtherStudent, "POST", "/v1/batch",
                           joinBatch(OtherStudent, theClass, {task, newTask}, ""));
    EXPECT_EQ(joined.status, 200u) << joined.body;
}

// Reads keep the ties they looked up for the next reads: a write that makes a tie counts at
// the next read, whether the tie was looked up before or not.
TEST_F(ClassroomRulesTest, ATieAWriteMadeCountsAtTheNextRead)
{
    const Account mum = signUp("mum@school.example", {{"fullName", "mum"}});
    // Takes a token and not a `Who`, because the newly signed-up parent has no slot in `people`.
    const auto readTask = [&](const std::string& token) {
        return call("GET", "/v1/records/Task/" + task, nullptr, token).status;
    };
    const auto readMembership = [&](const std::string& token) {
        return call("GET", "/v1/records/ClassMember/" + membership, nullptr, token).status;
    };
    // Each read twice, so that the second is judged by what the first kept.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(readTask(people[OtherStudent].token), 404u);
        ASSERT_EQ(readMembership(mum.token), 404u);
    }

    // Ties the student to the class. The task that was hidden twice above must be readable at the
    // very next request.
    const auto joined = as(OtherStudent, "POST", "/v1/batch",
                           joinBatch(OtherStudent, theClass, {task, newTask}, ""));
    ASSERT_EQ(joined.status, 200u) << joined.body;
    EXPECT_EQ(readTask(people[OtherStudent].token), 200u);

    // The student names a second person while the first parent's link stays in place. The naming
    // alone is only the condition for the link that follows.
    ASSERT_EQ(call("PATCH", "/v1/records/User/" + people[Student].id,
                   {{"set", {{"parenthoodEmail", "mum@school.example"}}}}, people[Student].token)
                  .status,
              200u);
    ASSERT_EQ(call("POST", "/v1/records/Parenthood",
                   {{"data", {{"parent", ref("User", mum.id)}, {"child", user(Student)}}}},
                   mum.token)
                  .status,
              201u);
    // The new parent reaches both records through the child: the membership is the child's, and
    // the task belongs to the child's class.
    EXPECT_EQ(readMembership(mum.token), 200u);
    EXPECT_EQ(readTask(mum.token), 200u);
}

// A file has no list of readers of its own. It is stored, put on the student's account as the
// picture, and from then on the people who may read that account may fetch it.
TEST_F(ClassroomRulesTest, APictureIsReadByWhoeverMayReadItsAccount)
{
    const auto uploaded =
        call("POST", "/v1/files?name=profilePic", json("png"), people[Student].token);
    ASSERT_EQ(uploaded.status, 201u) << uploaded.body;
    // The description of the file from the upload's answer is set on the account as it came; its
    // id makes the address used below.
    const json file = uploaded.json()["file"];
    ASSERT_EQ(as(Student, "PATCH", "/v1/records/User/" + people[Student].id,
                 {{"set", {{"profilePic", file}}}})
                  .status,
              200u);
    const std::string target = "/v1/files/" + file["id"].get<std::string>();
    EXPECT_EQ(as(Teacher, "GET", target).status, 200u);
    EXPECT_EQ(as(Parent, "GET", target).status, 200u);
    // 404 and not 403, so the answer does not tell the person whether such a file exists.
    EXPECT_EQ(as(OtherTeacher, "GET", target).status, 404u);
    EXPECT_EQ(as(Stranger, "GET", target).status, 404u);
}

// What a hostile student, a stranger or a careless client tries, each refused with the rule
// it breaks, and nothing of it kept.
TEST_F(ClassroomRulesTest, EveryAttackIsRefusedWithItsRuleAndChangesNothing)
{
    // Puts writes and checks into one batch; without a second argument the list of checks is an
    // empty array, not null.
    const auto batch = [](json writes, json checks = json::array()) {
        return json{{"checks", checks}, {"writes", writes}};
    };
    // The two directions of one change to the same copy. Repeated in a single batch they must be
    // refused, however often they alternate.
    const json flip = {
        {"update", "TaskCompletion"}, {"id", ownCopy}, {"set", {{"isCompleted", true}}}};
    const json unflip = {
        {"update", "TaskCompletion"}, {"id", ownCopy}, {"set", {{"isCompleted", false}}}};
    // A task that is not for students. Joins by a student still need only the copies of `task` and
    // `newTask`; bringing one of this task as well is what gets the join refused.
    const std::string parentsOnly = create(people[Teacher], "Task",
                                           {{"name", "Bake"},
                                            {"points", "200"},
                                            {"forParents", true},
                                            {"myClass", ref("Class", theClass)}});
    // A complete, acceptable join with one copy too many at its end, so that this extra copy is
    // the only thing to object to.
    json greedyJoin = joinBatch(OtherStudent, theClass, {task, newTask}, "");
    greedyJoin["writes"].push_back({{"create", "TaskCompletion"},
                                    {"data",
                                     {{"task", ref("Task", parentsOnly)},
                                      {"isCompleted", false},
                                      {"asignee", user(OtherStudent)}}}});
    json pricedJoin = joinBatch(OtherStudent, theClass, {task, newTask}, "");
    // Position 2 is the first copy, after the updates of the class and the account. A copy that
    // states its own worth is refused, as the worth belongs to the task.
    pricedJoin["writes"][2]["data"]["points"] = "5000";
    // The student is a member already. The batch brings no copies either, but the refusal expected
    // is the one about the membership.
    const json secondJoin = joinBatch(Student, theClass, {}, "");
    // Leaves out `newTask`, which is also for students. The answer asks the student to join again,
    // since the list of tasks may simply have been out of date.
    const json missingTask = joinBatch(OtherStudent, theClass, {task}, "");

    // Names both the status and a piece of the message. Several of the requests share the status
    // 403, so the text is what proves that the intended rule refused them and not some other one.
    struct Attack
    {
        std::string name;
        Who who;
        std::string method;
        std::string target;
        json body;
        unsigned status;
        std::string rule; // a part of the refusal's message
    };
    // Each request is refused, so all of them meet the same unchanged store and their order does
    // not matter. No reward is chosen anywhere in this test, which is why both claims fail on the
    // choice. The batch with the check on a class code carries a harmless write: whether it passed
    // would tell if the code exists.
    const std::vector<Attack> attacks = {
        {"raise own points",
         Student,
         "PATCH",
         "/v1/records/ClassMember/" + membership,
         {{"set", {{"pointsEarned", 1000}}}},
         403,
         "its points are the store's"},
        {"raise own points by an increment",
         Student,
         "PATCH",
         "/v1/records/ClassMember/" + membership,
         {{"increment", {{"pointsEarned", {{"by", 1000}}}}}},
         403,
         "points move only"},
        {"raise the account's points",
         Student,
         "PATCH",
         "/v1/records/User/" + people[Student].id,
         {{"set", {{"points", 1000}}}},
         403,
         "points do not change"},
        {"flip one copy many times in a batch", Student, "POST", "/v1/batch",
         batch({flip, unflip, flip, unflip, flip}), 400, "twice"},
        {"claim without choosing", Student, "POST", "/v1/batch", claiming(), 403,
         "the reward they chose"},
        {"claim by flipping a copy beside the claim", Student, "POST", "/v1/batch",
         batch({flip,
                {{"update", "Reward"},
                 {"id", reward},
                 {"addRelation", {{"usersWhoEarned", {user(Student)}}}}}}),
         403, "the reward they chose"},
        {"join a second time", Student, "POST", "/v1/batch", secondJoin, 409, "already a member"},
        {"join with a copy of a task for parents", OtherStudent, "POST", "/v1/batch", greedyJoin,
         403, "as the task is for"},
        {"join with points on a copy", OtherStudent, "POST", "/v1/batch", pricedJoin, 403,
         "holds no \"points\""},
        {"join without a task of the class", OtherStudent, "POST", "/v1/batch", missingTask, 409,
         "join again"},
        {"hand a copy to someone outside the class",
         Teacher,
         "POST",
         "/v1/records/TaskCompletion",
         {{"data",
           {{"task", ref("Task", newTask)},
            {"isCompleted", false},
            {"asignee", user(OtherStudent)}}}},
         403,
         "as the task is for"},
        {"hand a task out twice",
         Teacher,
         "POST",
         "/v1/records/TaskCompletion",
         {{"data",
           {{"task", ref("Task", task)}, {"isCompleted", false}, {"asignee", user(Student)}}}},
         409,
         "already"},
        {"delete a task but not its copies", Teacher, "DELETE", "/v1/records/Task/" + task, nullptr,
         409, "with all of its copies"},
        {"delete a copy but not its task", Teacher, "DELETE",
         "/v1/records/TaskCompletion/" + ownCopy, nullptr, 403, "only together with its task"},
        {"be one's own parent",
         Student,
         "POST",
         "/v1/records/Parenthood",
         {{"data", {{"parent", user(Student)}, {"child", user(Student)}}}},
         403,
         "own parent"},
        {"walk class codes through checks", Stranger, "POST", "/v1/batch",
         batch(
             {{{"update", "User"},
               {"id", people[Stranger].id},
               {"set", {{"fullName", "stranger"}}}}},
             {{{"query", {{"kind", "Class"}, {"where", {{"classCode", "ABCDE"}}}}}, {"count", 0}}}),
         403, "by its code"},
        {"take a class code that is in use",
         Stranger,
         "POST",
         "/v1/records/Class",
         {{"data", {{"name", "Copy"}, {"teacher", user(Stranger)}, {"classCode", "ABCDE"}}}},
         409,
         "is taken"},
        {"make a second class",
         Teacher,
         "POST",
         "/v1/records/Class",
         {{"data", {{"name", "Two"}, {"teacher", user(Teacher)}, {"classCode", "ZZZZZ"}}}},
         403,
         "one class"},
        {"a task worth \" 10\"",
         Teacher,
         "PATCH",
         "/v1/records/Task/" + task,
         {{"set", {{"points", " 10"}}}},
         400,
         "digits only"},
        {"a task worth \"1e1\"",
         Teacher,
         "PATCH",
         "/v1/records/Task/" + task,
         {{"set", {{"points", "1e1"}}}},
         400,
         "digits only"},
        {"a reward that pays to be claimed",
         Teacher,
         "POST",
         "/v1/records/Reward",
         {{"data",
           {{"title", "Gift"}, {"pointsRequired", -100}, {"class", ref("Class", theClass)}}}},
         400,
         "0 or more"},
        {"keys the store keeps",
         Student,
         "PATCH",
         "/v1/records/TaskCompletion/" + ownCopy,
         {{"set", {{"pointsHeld", 0}}}},
         403,
         "kept by the store"},
        {"delete the class", Student, "DELETE", "/v1/records/Class/" + theClass, nullptr, 403,
         "never deleted"},
        {"list all users", Student, "POST", "/v1/query", {{"kind", "User"}}, 403, "not listed"},
        {"list all class codes",
         Student,
         "POST",
         "/v1/query",
         {{"kind", "Class"}},
         403,
         "not listed"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const auto response = as(attack.who, attack.method, attack.target, attack.body);
        // Expectations and not assertions, so that one wrong answer does not keep the remaining
        // requests from being tried.
        EXPECT_EQ(response.status, attack.status) << response.body;
        // A missing message counts as an empty one, in which the expected words are not found, so
        // the line fails without throwing.
        EXPECT_NE(response.json().value("error", "").find(attack.rule), std::string::npos)
            << response.body;
    }

    // From here on the state is compared with what `SetUp()` left. A refusal with the right words
    // would not be enough if a part of the batch had been stored.
    EXPECT_EQ(stored("Class", theClass)["classCode"], "ABCDE");
    EXPECT_EQ(stored("Task", task)["points"], "10");
    EXPECT_EQ(points(), 0);
    EXPECT_FALSE(stored("TaskCompletion", ownCopy)["isCompleted"]);
    // The two copies from the first join: none was added by the repeated hand-out, none lost by
    // the deletions.
    EXPECT_EQ(find(Teacher, {{"kind", "TaskCompletion"}, {"where", {{"task", ref("Task", task)}}}})
                  .size(),
              2u);
    EXPECT_TRUE(find(Teacher, {{"relatedTo",
                                {{"kind", "Reward"}, {"id", reward}, {"key", "usersWhoEarned"}}}})
                    .empty());
    // The first student alone; the joins that were refused have not put the other student on the
    // roster.
    EXPECT_EQ(
        find(Teacher, {{"relatedTo", {{"kind", "Class"}, {"id", theClass}, {"key", "students"}}}})
            .size(),
        1u);
    EXPECT_TRUE(problems().empty());
}

// A write that races another is refused, never stored half: a join that missed a task
// made meanwhile, a copy of a task deleted meanwhile, a hand-out that missed a student.
TEST_F(ClassroomRulesTest, JoinsAndHandOutsThatRacedAChangeAreRefused)
{
    // The batch is only built here and sent after the next task has been made, which puts the two
    // steps in the order of a race without needing threads. By then it lacks a copy of the late
    // task.
    json staleJoin = joinBatch(OtherStudent, theClass, {task, newTask}, "");
    const std::string lateTask = create(people[Teacher], "Task",
                                        {{"name", "Late"},
                                         {"points", "10"},
                                         {"forStudents", true},
                                         {"myClass", ref("Class", theClass)}});
    EXPECT_EQ(as(OtherStudent, "POST", "/v1/batch", staleJoin).status, 409u);

    // The late task is deleted (it has no copies yet) while the student joins with it.
    json withDeleted = joinBatch(OtherStudent, theClass, {task, newTask, lateTask}, "");
    // The teacher may delete this task on its own because nobody has a copy of it. Deleting a task
    // that has copies needs them in the same batch.
    ASSERT_EQ(as(Teacher, "DELETE", "/v1/records/Task/" + lateTask).status, 200u);
    // The join now brings a copy of a task that is gone. Taking the rest and dropping that copy is
    // not an option: the whole batch is refused.
    EXPECT_EQ(as(OtherStudent, "POST", "/v1/batch", withDeleted).status, 409u);

    // The same student with the list as it now stands. This succeeds, so the two refusals above
    // left nothing behind that would count as a membership.
    ASSERT_EQ(as(OtherStudent, "POST", "/v1/batch",
                 joinBatch(OtherStudent, theClass, {task, newTask}, ""))
                  .status,
              200u);

    // A task set after both joined; its hand-out read the roster before the second join.
    const std::string after = create(people[Teacher], "Task",
                                     {{"name", "After"},
                                      {"points", "10"},
                                      {"forStudents", true},
                                      {"myClass", ref("Class", theClass)}});
    // The write that hands the task to one student, to be put into a batch alone or with another.
    const auto copyFor = [&](Who who) {
        return json{
            {"create", "TaskCompletion"},
            {"data",
             {{"task", ref("Task", after)}, {"isCompleted", false}, {"asignee", user(who)}}}};
    };
    // Two students are on the roster by now. Copies for one of them would leave the other without
    // the task, so the hand-out is refused; the same write passes in the next request, where both
    // are served.
    EXPECT_EQ(as(Teacher, "POST", "/v1/batch", {{"writes", {copyFor(Student)}}}).status, 409u);
    EXPECT_EQ(
        as(Teacher, "POST", "/v1/batch", {{"writes", {copyFor(Student), copyFor(OtherStudent)}}})
            .status,
        200u);
    EXPECT_TRUE(problems().empty());
}

// Each person's stream, from before the writes to the person's own mark after them: the
// marks are the last changes of all, so every event of the writes has come once a mark has.
class ClassroomStreams
{
public:
    using Account = ServerFixture::Account;

    // Returns only when every stream is ready. Writes made after the construction are therefore
    // covered by all the streams, including the last one opened.
    ClassroomStreams(std::uint16_t port, std::vector<Account> people) : people_(std::move(people))
    {
        for (const Account& person : people_) {
            streams_.push_back(std::make_unique<EventStreamClient>(port, person.token));
            streams_.back()->untilReady();
        }
    }

    // The events each person's stream gives up to the person's mark (an update of their
    // own account, which `mark` makes), without it.
    std::vector<std::vector<EventStreamClient::Event>>
    untilMarked(const std::function<void(const Account&)>& mark)
    {
        // Has one list for each person, in the order in which the people were given.
        std::vector<std::vector<EventStreamClient::Event>> seen;
        // Marks and reads one person at a time. A stream read later can therefore also hold the
        // marks of people dealt with earlier, if its owner may see their accounts.
        for (std::size_t i = 0; i < people_.size(); ++i) {
            mark(people_[i]);
            std::vector<EventStreamClient::Event> events;
            // Until the mark itself: a person's account may have changed before.
            while (events.empty() || events.back().data["record"]["data"]["fullName"] != "Marked") {
                // Gives the events up to the next change of the person's own account, which may be
                // an earlier change than the mark. The parent in the test below is renamed to
                // "Pat" first, so that stream takes two turns.
                auto more = streams_[i]->until("User", people_[i].id);
                // Nothing more came. Without this way out the loop would go on asking, as its
                // condition could not change any more.
                if (more.empty()) {
                    break;
                }
                events.insert(events.end(), more.begin(), more.end());
            }
            // The last event is the mark itself, which the caller does not want to see among the
            // changes.
            if (!events.empty()) {
                events.pop_back();
            }
            seen.push_back(std::move(events));
        }
        return seen;
    }

private:
    // Runs parallel to the streams: the stream at an index was opened with the token of the person
    // at that index.
    std::vector<Account> people_;
    std::vector<std::unique_ptr<EventStreamClient>> streams_;
};

// Compares what each of seven people was sent with what each of them may read, in both directions:
// no event missing, and none too many.
TEST_F(ClassroomRulesTest, EachEventGoesToWhoeverMayReadItsRecordAsTheyMayReadIt)
{
    // The first six keep their positions from `Who`, so a position can be looked up in the sets of
    // enumerators below. The seventh, at position 6, is in none of them and must see none of the
    // listed changes.
    std::vector<Account> everyone(std::begin(people), std::end(people));
    const Account lonelyParent =
        signUp("lonely@school.example", {{"fullName", "Lonely"}, {"role", "parent"}});
    everyone.push_back(lonelyParent);
    const std::vector<std::string> who(std::begin(names), std::end(names));
    const auto nameOf = [&](std::size_t i) {
        return i < who.size() ? who[i] : std::string("parent linked to nobody");
    };
    // Opened before the first change, so none of the changes below can be missed.
    ClassroomStreams streams(server->port(), everyone);

    // A change of each kind, by each side of the rules; the marking makes the store's own
    // changes too (the membership's points and their ledger entry).
    ASSERT_EQ(
        as(Teacher, "PATCH", "/v1/records/Task/" + task, {{"set", {{"name", "Read more"}}}}).status,
        200u);
    ASSERT_EQ(
        as(OtherTeacher, "PATCH", "/v1/records/Task/" + otherTask, {{"set", {{"name", "Write"}}}})
            .status,
        200u);
    ASSERT_EQ(as(Student, "POST", "/v1/batch", marking(ownCopy, true)).status, 200u);
    ASSERT_EQ(as(Parent, "PATCH", "/v1/records/User/" + people[Parent].id,
                 {{"set", {{"fullName", "Pat"}}}})
                  .status,
              200u);
    const std::string snack = create(people[Teacher], "Reward",
                                     {{"title", "Snack"},
                                      {"description", "An apple"},
                                      {"pointsRequired", 5},
                                      {"class", ref("Class", theClass)}});
    // Allowed by itself because this task was never handed out. It is the one deletion in the list
    // of changes.
    ASSERT_EQ(as(Teacher, "DELETE", "/v1/records/Task/" + newTask).status, 200u);
    const auto seen = streams.untilMarked([&](const Account& person) {
        ASSERT_EQ(call("PATCH", "/v1/records/User/" + person.id,
                       {{"set", {{"fullName", "Marked"}}}}, person.token)
                      .status,
                  200u);
    });

    // The entry was made by the store as a result of the marking, so its id has to be looked up.
    // There was one marking, hence one entry.
    const std::string ledger =
        find(Teacher,
             {{"kind", "PointsEntry"}, {"where", {{"member", ref("ClassMember", membership)}}}})
            .back()["objectId"];
    const std::set<std::size_t> ofTheClass = {Teacher, Student, Parent};
    // Each change is spelled as event name, kind and id, the same text that is put together from
    // the events below. The set lists everybody who must be sent it; whoever is not in it must not
    // be.
    const struct
    {
        std::string change;
        std::set<std::size_t> seenBy;
    } expected[] = {
        {"updated Task " + task, ofTheClass},
        {"updated Task " + otherTask, {OtherTeacher, OtherStudent}},
        {"updated TaskCompletion " + ownCopy, ofTheClass},
        {"updated ClassMember " + membership, ofTheClass},
        {"created PointsEntry " + ledger, ofTheClass},
        {"created Reward " + snack, ofTheClass},
        {"deleted Task " + newTask, ofTheClass},
        // The teacher meets the parent through the child; the other class's people do not.
        {"updated User " + people[Parent].id, {Teacher, Student, Parent}},
    };
    for (std::size_t person = 0; person < everyone.size(); ++person) {
        SCOPED_TRACE(nameOf(person));
        // A set, so a change that is sent more than once counts once. Beside it, the last state
        // shown of each record is kept, which is the one to compare with a read made now.
        std::set<std::string> changes;
        std::map<std::pair<std::string, std::string>, json> last;
        for (const auto& event : seen[person]) {
            const std::string kind = event.data["kind"], id = event.data["id"];
            changes.insert(event.name + " " + kind + " " + id);
            // An event that carries no record is kept as null and passed over in the comparison
            // with reads. It also replaces an earlier state of the same record, which could no
            // longer be read.
            last[{kind, id}] = event.data.value("record", json());
        }
        for (const auto& e : expected) {
            // Both counts are 0 or 1, so this one line demands the event from those in the set and
            // its absence from the others.
            EXPECT_EQ(changes.count(e.change), e.seenBy.count(person)) << e.change;
        }
        // What an event shows of a record is what a read shows the person, and nothing of a
        // record the person may not read. (Others' accounts change again with their marks.)
        for (const auto& [record, shown] : last) {
            if (shown.is_null() || record.first == "User") {
                continue;
            }
            const auto read = call("GET", "/v1/records/" + record.first + "/" + record.second,
                                   nullptr, everyone[person].token);
            // Anything but 200 means that the stream showed a record which the person may not
            // read.
            ASSERT_EQ(read.status, 200u) << record.first << " " << record.second;
            // Compares the whole record and not only the changed key, so a key that reads hide
            // from this person would be noticed in an event.
            EXPECT_EQ(shown, read.json()["record"]) << record.first << " " << record.second;
        }
    }
    // An account as others may see it: the teacher meets the parent, without the e-mail.
    const auto parentAsTheTeacherSawIt =
        std::find_if(seen[Teacher].begin(), seen[Teacher].end(),
                     [&](const auto& event) { return event.data["id"] == people[Parent].id; });
    // The teacher is the first to be marked and read, before the parent's own mark is made, so the
    // name found here is "Pat" and not "Marked".
    ASSERT_NE(parentAsTheTeacherSawIt, seen[Teacher].end());
    EXPECT_EQ(parentAsTheTeacherSawIt->data["record"]["data"]["fullName"], "Pat");
    EXPECT_FALSE(parentAsTheTeacherSawIt->data["record"]["data"].contains("username"));
}

// The stream is opened while its owner has no tie to the class and is never reopened. What it
// delivers must change with the join all the same.
TEST_F(ClassroomRulesTest, AJoinOpensTheClassToTheStreamThatIsOpenAlready)
{
    const Account newcomer = signUp("newcomer@school.example", {{"fullName", "New"}});
    EventStreamClient stream(server->port(), newcomer.token);
    stream.untilReady();
    const auto rename = [&](const std::string& name) {
        ASSERT_EQ(
            as(Teacher, "PATCH", "/v1/records/Task/" + task, {{"set", {{"name", name}}}}).status,
            200u);
    };
    // Makes a change that the newcomer is sure to be sent. Waiting for it bounds the wait when the
    // point is that something else did not come.
    const auto markSelf = [&] {
        ASSERT_EQ(call("PATCH", "/v1/records/User/" + newcomer.id,
                       {{"set", {{"fullName", "Marked"}}}}, newcomer.token)
                      .status,
                  200u);
    };
    rename("Before the join");
    markSelf();
    // A single event, the mark. The renaming was made before the mark, so it would have been
    // counted here if it had been sent.
    EXPECT_EQ(stream.until("User", newcomer.id).size(), 1u); // nothing of the class before it

    people[Stranger] = newcomer; // joinBatch() names the joining student by this slot
    const auto joined =
        as(Stranger, "POST", "/v1/batch", joinBatch(Stranger, theClass, {task, newTask}, ""));
    ASSERT_EQ(joined.status, 200u) << joined.body;
    rename("After the join");
    // The wait ends with an event of this task, and its name must be the one given after the join.
    const auto events = stream.until("Task", task);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().data["record"]["data"]["name"], "After the join");
}

} // namespace

// The counterpart for a parent: she has no membership herself, and her only tie to the class is
// the link to a child in it. The student joined without a parent, so nothing ties her to it
// before.
TEST_F(ClassroomRulesTest, ALinkOpensTheChildsClassToTheParentsStreamThatIsOpenAlready)
{
    const Account mum = signUp("mum@school.example", {{"fullName", "Mum"}});
    EventStreamClient stream(server->port(), mum.token);
    // A second stream, of someone who is sent each renaming for certain. It tells the test when a
    // renaming has been dealt with, which the parent's stream cannot do while she is sent nothing.
    EventStreamClient teachers(server->port(), people[OtherTeacher].token);
    stream.untilReady();
    teachers.untilReady();
    // Once the teacher has the renaming, the round that sent it has judged it for her too.
    const auto rename = [&](const std::string& name) {
        ASSERT_EQ(
            as(OtherTeacher, "PATCH", "/v1/records/Task/" + otherTask, {{"set", {{"name", name}}}})
                .status,
            200u);
        ASSERT_FALSE(teachers.until("Task", otherTask).empty());
    };
    // Waits for her own change and looks through all that came before it; an event of any task in
    // between fails. The mark is passed in and compared, so an older change of her account is not
    // taken for it.
    const auto markSelf = [&](const std::string& mark) {
        ASSERT_EQ(
            call("PATCH", "/v1/records/User/" + mum.id, {{"set", {{"fullName", mark}}}}, mum.token)
                .status,
            200u);
        const auto events = stream.until("User", mum.id);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().data["record"]["data"]["fullName"], mark);
        for (const auto& event : events) {
            EXPECT_NE(event.data.value("kind", ""), "Task") << "a task of a class not hers";
        }
    };
    // Only the condition for the link. It does not open the class to her yet, as the next step
    // checks.
    ASSERT_EQ(as(OtherStudent, "PATCH", "/v1/records/User/" + people[OtherStudent].id,
                 {{"set", {{"parenthoodEmail", "mum@school.example"}}}})
                  .status,
              200u);
    markSelf("Marked");
    // Her rights, looked up after the naming, judge the class's task and are kept from then
    // on: only the link itself can tell the stream that they have changed. (Had the task been
    // sent to her, it would come first below.)
    rename("Before the link");
    ASSERT_EQ(call("POST", "/v1/records/Parenthood",
                   {{"data", {{"parent", ref("User", mum.id)}, {"child", user(OtherStudent)}}}},
                   mum.token)
                  .status,
              201u);
    rename("After the link");
    // Stops at the first event of this task on her stream. If the renaming before the link had
    // been sent, it would be that event, and the comparison of the name below would fail.
    const auto events = stream.until("Task", otherTask);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().data["record"]["data"]["name"], "After the link");
}
