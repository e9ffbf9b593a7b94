#!/usr/bin/python3
"""The whole road of one class across three phones, driven as a screen reader would.

One quillora-server on a loopback port over a fresh SQLite file, three quillora processes
(teacher, student, parent) with their own data folders on one virtual display, each driven
only through what its window shows on the accessibility bus (AT-SPI). After each step the
other phones must show the change within a second, without anyone navigating.

    road.py --server-binary build/server/quillora-server --app-binary build/client/quillora

On failure it names the step, dumps what each phone showed and keeps screenshots and the
processes' logs in the work folder it prints.
"""

import argparse
import os
import shutil
import signal
import sys
import time
import traceback

import harness
from harness import StepFailed, note

PEOPLE = ("teacher", "student", "parent")

# How long a phone may take to show what another phone did.
LIVE = 1.0
# How long a phone may take to answer its own person (a store round trip, a screen change)
# on a busy machine.
ACT = 15.0


class Road:
    def __init__(self, processes, env, server, app_binary):
        from phone import Phone  # pyatspi needs the buses' addresses in the environment
        self.phones = {}
        for screen, who in enumerate(PEOPLE):
            process = harness.start_app(processes, app_binary, env, server, who, screen)
            self.phones[who] = Phone(who, process, screen, processes.workdir)
        for phone in self.phones.values():
            phone.connect()
        self.teacher = self.phones["teacher"]
        self.student = self.phones["student"]
        self.parent = self.phones["parent"]
        self.step = "starting"
        self.without_live = False
        self.pending = []

    def live(self, phone, what, predicate, catch_up=None):
        """What another phone did must show on phone within LIVE seconds, without anyone
        navigating. These assertions need the screens that refresh themselves from the
        store's event stream. --without-live records them as pending and instead takes the
        way a person needs without those screens (catch_up, navigating away and back), so
        that the road goes on and the change is still seen to arrive."""
        if not self.without_live:
            started = time.monotonic()
            phone.wait_until(what, LIVE, predicate)
            note("  %s's phone showed %s after %.2f s" % (phone.who, what,
                                                           time.monotonic() - started))
            return
        self.pending.append("%s: %s's phone, %s" % (self.step, phone.who, what))
        if catch_up is not None:
            catch_up()
        phone.wait_until(what + " after navigating", ACT, predicate)

    def begin(self, step):
        self.check_named()
        self.step = step
        note(step)

    def check_named(self):
        """Every control each phone shows has a name: a screen reader needs it as the road
        does."""
        for phone in self.phones.values():
            unnamed = phone.unnamed_controls()
            if unnamed:
                raise StepFailed("%s's phone shows controls without a name: %s" % (
                    phone.who, "; ".join(unnamed)))

    # --- shared moves ------------------------------------------------------------------------
    @staticmethod
    def sign_up(phone, email, name):
        phone.press("New here? Sign up", seconds=ACT)
        phone.wait_gone("the log-in screen", ACT, name="Log In")
        fields = (("Email", email), ("Full name", name), ("Password", "correct horse 1"),
                  ("Confirm password", "correct horse 1"))
        for field, text in fields:
            phone.type_into(field, text)
        for field, text in fields:
            if not phone.holds(field, text):
                raise StepFailed("%s's field %r lost what was typed" % (phone.who, field))
        phone.press("Sign Up")
        phone.wait_for("the role choice", ACT, role="push button", name="Get Started")
        phone.wait_gone("the sign-up screen", ACT, name="Sign Up")

    @staticmethod
    def answer_alert(phone, title_part, button="Ok"):
        alert = phone.wait_for("an alert %r" % title_part, ACT, role="alert", contains=title_part)
        title = alert.name
        phone.press(button)
        return title

    def create_task(self, name, description, students, parents):
        teacher = self.teacher
        teacher.press("Add", seconds=ACT)
        teacher.wait_for("the task editor", ACT, name="Task name")
        teacher.wait_gone("the task list", ACT, name="Add")
        teacher.type_into("Task name", name)
        teacher.type_into("Description", description)
        teacher.press("Next")
        teacher.wait_for("who the task is for", ACT, name="For students")
        teacher.wait_gone("the task editor", ACT, name="Task name")
        for switch, wanted in (("For students", students), ("For parents", parents)):
            if teacher.is_checked(switch) != wanted:
                teacher.press(switch, role="check box")
                teacher.wait_until("%s switched" % switch, ACT,
                                   lambda phone: phone.is_checked(switch) == wanted)
        teacher.press("Create Task!")
        teacher.wait_for("the task in the task list", ACT, role="list item", contains=name)
        teacher.wait_for("the task list", ACT, name="Add")

    @staticmethod
    def back_and_open(phone, name):
        """Back to the list, then the row or button that starts with name again."""
        phone.go_back(ACT)
        for _ in range(int(ACT / 0.05)):
            rows = [node.name for node in phone.find_all(role="list item")
                    if node.name.startswith(name)]
            if rows:
                phone.tap("list item", name=rows[0], seconds=ACT)
                return
            if phone.find_all(role="push button", name=name):
                phone.press(name, seconds=ACT)
                return
            time.sleep(0.05)
        raise StepFailed("%s's phone showed no %r to open again" % (phone.who, name))

    def complete_task(self, phone, name):
        phone.tap("list item", contains=name, seconds=ACT)
        phone.press("Mark Complete", seconds=ACT)
        self.answer_alert(phone, "Mark Complete?", "Yes")
        phone.wait_gone("the task's detail", ACT, role="push button", name="Mark Complete")

    # --- the road ------------------------------------------------------------------------------
    def run(self):
        teacher, student, parent = self.teacher, self.student, self.parent

        self.begin("the teacher signs up and makes the class")
        self.sign_up(teacher, "teacher@school.test", "Tess Teacher")
        teacher.press("Teacher")
        teacher.type_into("Your class name (e.g. Algebra 1)", "Algebra 1")
        teacher.press("Get Started")
        teacher.press("Math", seconds=ACT)
        # The code is read off the teacher's screen, as the teacher would read it out.
        title = self.answer_alert(teacher, "Your class code:")
        self.code = title.split(":")[1].strip()
        note("class code %s" % self.code)
        teacher.wait_for("the teacher's home", ACT, role="push button", name="Tasks")

        self.begin("the teacher creates a task for students and a task for parents")
        teacher.press("Tasks")
        self.create_task("Read chapter 3", "Pages 40 to 52", students=True, parents=False)
        self.create_task("Sign the reading log", "Every evening this week", students=False,
                         parents=True)

        self.begin("the teacher creates a reward")
        teacher.go_back(ACT)
        teacher.press("Rewards", seconds=ACT)
        teacher.press("Add", seconds=ACT)
        teacher.wait_for("the reward editor", ACT, name="Points needed")
        teacher.type_into("Title", "Extra recess")
        teacher.type_into("Description", "Ten minutes more outside")
        teacher.type_into("Points needed", "10")
        teacher.press("Create Reward")
        teacher.wait_for("the reward in the list", ACT, role="list item", contains="Extra recess")
        # The teacher watches the roster while the student joins.
        teacher.go_back(ACT)
        teacher.press("Students", seconds=ACT)
        teacher.wait_for("the empty roster", ACT, name="No students have joined yet.")

        self.begin("the student signs up, joins by the class code and names the parent")
        self.sign_up(student, "student@school.test", "Sam Student")
        student.press("Student")
        student.type_into("Your parent's email", "parent@school.test")
        student.press("Get Started")
        student.tap("list item", name="Join Class", seconds=ACT)
        student.type_into("Enter a class code", self.code)
        student.press("Join")
        # The second counts from the join being stored, which the student's home shows.
        student.wait_for("the class on the student's home", ACT, role="list item",
                         contains="Algebra 1")
        self.live(teacher, "the student on the roster",
                  shows(role="list item", contains="Sam Student"),
                  catch_up=lambda: self.back_and_open(teacher, "Students"))
        student.tap("list item", contains="Algebra 1", seconds=ACT)
        student.wait_for("the class board", ACT, name="You hold 0 points in this class.")
        # The teacher watches the student's detail from here on.
        teacher.tap("list item", contains="Sam Student", seconds=ACT)
        teacher.wait_for("the student's detail", ACT, name="0 points in Algebra 1")

        self.begin("the parent signs up and links to the student")
        self.sign_up(parent, "parent@school.test", "Pat Parent")
        parent.press("Parent")
        parent.type_into("Your child's email", "student@school.test")
        parent.press("Get Started")
        # The parent watches the child's tasks.
        parent.tap("list item", contains="Sam", seconds=ACT)
        parent.wait_for("the child's task", ACT, role="list item", contains="Read chapter 3")

        self.begin("the student completes the task; the points show on the student's board")
        self.complete_task(student, "Read chapter 3")
        student.wait_for("the task's points on the board", ACT,
                         name="You hold 10 points in this class.")
        self.live(parent, "the notice that the child completed the task",
                  noticed("Sam completed a task", "Read chapter 3"))
        self.live(parent, "the task gone from the child's open tasks",
                  lacks(role="list item", contains="Read chapter 3"),
                  catch_up=lambda: self.back_and_open(parent, "Sam"))
        self.live(teacher, "the student's points", shows(name="10 points in Algebra 1"),
                  catch_up=lambda: self.back_and_open(teacher, "Sam Student"))

        self.begin("the parent completes the parents' task; the child's points move")
        parent.go_back(ACT)
        parent.press("My Tasks", seconds=ACT)
        self.complete_task(parent, "Sign the reading log")
        self.live(student, "the parent's task's points on the board",
                  shows(name="You hold 20 points in this class."),
                  catch_up=lambda: self.back_and_open(student, "Algebra 1"))
        self.live(teacher, "the student's points", shows(name="20 points in Algebra 1"),
                  catch_up=lambda: self.back_and_open(teacher, "Sam Student"))

        self.begin("the student chooses the reward")
        # The teacher watches the reward's detail from here on.
        teacher.go_back(ACT)
        teacher.go_back(ACT)
        teacher.press("Rewards", seconds=ACT)
        teacher.tap("list item", contains="Extra recess", seconds=ACT)
        teacher.wait_for("the reward's detail", ACT, role="label", name="Claimed Reward")
        student.press("Choose a reward")
        student.tap("list item", contains="Extra recess", seconds=ACT)
        student.press("Work towards this reward", seconds=ACT)
        self.answer_alert(student, "Change Reward?", "Yes")
        student.wait_for("the reward on the board", ACT, role="push button", name="Claim reward")
        self.live(teacher, "the student among those who want the reward",
                  lists(under="Wants Reward", row="Sam Student"),
                  catch_up=lambda: self.back_and_open(teacher, "Extra recess"))

        self.begin("the student claims the reward; the teacher's reward detail shows the claim")
        student.press("Claim reward")
        student.wait_for("the points spent", ACT, name="You hold 10 points in this class.")
        self.live(teacher, "the claim on the reward's detail",
                  lists(under="Claimed Reward", row="Sam Student"),
                  catch_up=lambda: self.back_and_open(teacher, "Extra recess"))
        for phone in (teacher, parent):
            self.live(phone, "the notice of the claim", noticed("Sam claimed a reward",
                                                                "Extra recess"))
        for phone in self.phones.values():
            others = [n for n in phone.notices() if n not in EXPECTED_NOTICES[phone.who]]
            if others or len(phone.notices()) != len(set(phone.notices())):
                raise StepFailed("%s's phone gave notices %s" % (phone.who, phone.notices()))


# Every notice each phone gives on the road, once each: the parent's own completion and the
# tasks the student found on joining are nothing either would miss.
EXPECTED_NOTICES = {
    "teacher": [("Sam claimed a reward", "Extra recess")],
    "student": [],
    "parent": [("Sam completed a task", "Read chapter 3"), ("Sam claimed a reward",
                                                            "Extra recess")],
}


def noticed(summary, body):
    return lambda phone: (summary, body) in phone.notices()


def lists(under, row):
    return lambda phone: any(name.startswith(row) for name in rows_under(phone, under))


def shows(**match):
    return lambda phone: phone.find_all(**match)


def lacks(**match):
    return lambda phone: not phone.find_all(**match)


def rows_under(phone, header):
    """The names of the rows a table shows in the section under header."""
    rows, inside = [], False
    for _, node in phone.nodes():
        role = node.getRoleName()
        if role == "label" and node.name in ("Claimed Reward", "Wants Reward"):
            inside = node.name == header
        elif role == "list item" and inside:
            rows.append(node.name)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server-binary", required=True)
    parser.add_argument("--app-binary", required=True)
    parser.add_argument("--without-live", action="store_true",
                        help="record the assertions that need live screens as pending")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--deadline", type=float, default=100,
                        help="seconds the whole road may take")
    args = parser.parse_args()

    workdir = harness.make_workdir()
    processes = harness.Processes(workdir)
    road = None
    failed = False

    def out_of_time(signum, frame):
        raise StepFailed("the road took longer than %ss" % args.deadline)

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(int(args.deadline))
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(143))
    try:
        env = harness.start_display_and_buses(processes, screens=len(PEOPLE))
        server = harness.Server(processes, args.server_binary)
        road = Road(processes, env, server, args.app_binary)
        road.without_live = args.without_live
        road.run()
        road.check_named()
        note("the road is done")
        for step in road.pending:
            note("pending (needs live screens): %s" % step)
    except BaseException as error:
        failed = True
        signal.alarm(0)
        step = road.step if road else "starting the processes"
        print("\nFAILED at step: %s\n%s" % (step, error), file=sys.stderr)
        traceback.print_exc()
        if road:
            for phone in road.phones.values():
                try:
                    print(phone.dump(), file=sys.stderr)
                except Exception as dump_error:
                    print("(%s's window could not be read: %s)" % (phone.who, dump_error),
                          file=sys.stderr)
                try:
                    path = os.path.join(workdir, phone.who + ".png")
                    if harness.screenshot(workdir, phone.screen, path):
                        print("%s's screen: %s" % (phone.who, path), file=sys.stderr)
                except Exception as picture_error:
                    print("(no picture of %s's screen: %s)" % (phone.who, picture_error),
                          file=sys.stderr)
        print("The processes' logs are in %s" % workdir, file=sys.stderr)
    finally:
        signal.alarm(0)
        processes.stop()
    if not failed and not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
