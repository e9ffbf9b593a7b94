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

# How long a phone may take to show what another phone did.
LIVE = 1.0
# How long a phone may take to answer its own person (a store round trip, a screen change)
# on a busy machine.
ACT = 15.0


class Road:
    def __init__(self, processes, env, server, app_binary):
        from phone import Phone  # pyatspi needs the buses' addresses in the environment
        self.phones = {}
        for who in ("teacher", "student", "parent"):
            process = harness.start_app(processes, app_binary, env, server, who)
            self.phones[who] = Phone(who, process, env)
        for phone in self.phones.values():
            phone.connect()
        self.teacher = self.phones["teacher"]
        self.student = self.phones["student"]
        self.parent = self.phones["parent"]
        self.step = "starting"
        self.without_live = False
        self.pending = []

    def live(self, what, check):
        """A change another phone made must show here within LIVE seconds, without any
        navigation. These assertions need the screens that refresh themselves from the
        store's event stream; --without-live records them as pending instead."""
        if self.without_live:
            self.pending.append("%s: %s" % (self.step, what))
            return
        check()

    def begin(self, step):
        self.step = step
        note(step)

    # --- shared moves ------------------------------------------------------------------------
    @staticmethod
    def sign_up(phone, email, name):
        phone.press("New here? Sign up", seconds=ACT)
        phone.wait_gone("the log-in screen", ACT, name="Log In")
        phone.type_into("Email", email)
        phone.type_into("Full name", name)
        phone.type_into("Password", "correct horse 1")
        phone.type_into("Confirm password", "correct horse 1")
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

    def complete_task(self, phone, name):
        phone.press_node(phone.wait_for("the task %r" % name, ACT, role="list item",
                                        contains=name))
        phone.press("Mark Complete", seconds=ACT)
        self.answer_alert(phone, "Mark Complete?", "Yes")
        phone.wait_gone("the task's detail", ACT, role="push button", name="Mark Complete")

    # --- the road ------------------------------------------------------------------------------
    def run(self):
        self.begin("the teacher signs up and makes the class")
        self.sign_up(self.teacher, "teacher@school.test", "Tess Teacher")
        self.teacher.press("Teacher")
        self.teacher.type_into("Your class name (e.g. Algebra 1)", "Algebra 1")
        self.teacher.press("Get Started")
        self.teacher.press("Math", seconds=ACT)
        title = self.answer_alert(self.teacher, "Your class code:")
        self.code = title.split(":")[1].strip()
        note("class code %s" % self.code)
        self.teacher.wait_for("the teacher's home", ACT, role="push button", name="Tasks")

        self.begin("the teacher creates a task for students and a task for parents")
        self.teacher.press("Tasks")
        self.create_task("Read chapter 3", "Pages 40 to 52", students=True, parents=False)
        self.create_task("Sign the reading log", "Every evening this week", students=False,
                         parents=True)

        self.begin("the teacher creates a reward")
        self.teacher.press("Back")
        self.teacher.press("Rewards", seconds=ACT)
        self.teacher.press("Add", seconds=ACT)
        self.teacher.wait_for("the reward editor", ACT, name="Points needed")
        self.teacher.type_into("Title", "Extra recess")
        self.teacher.type_into("Description", "Ten minutes more outside")
        self.teacher.type_into("Points needed", "10")
        self.teacher.press("Create Reward")
        self.teacher.wait_for("the reward in the list", ACT, role="list item",
                              contains="Extra recess")

        self.begin("the student signs up, joins by the class code and names the parent")
        self.sign_up(self.student, "student@school.test", "Sam Student")
        self.student.press("Student")
        self.student.type_into("Your parent's email", "parent@school.test")
        self.student.press("Get Started")
        self.student.press_node(self.student.wait_for("the Join Class item", ACT,
                                                      role="list item", name="Join Class"))
        self.student.type_into("Enter a class code", self.code)
        self.student.press("Join")
        self.student.press_node(self.student.wait_for("the class on the student's home", ACT,
                                                      role="list item", name="Algebra 1"))
        self.student.wait_for("the class board", ACT, name="You hold 0 points in this class.")

        self.begin("the teacher opens the reward's detail")
        self.teacher.press_node(self.teacher.wait_for("the reward", ACT, role="list item",
                                                      contains="Extra recess"))
        self.teacher.wait_for("the reward's detail", ACT, role="label", name="Claimed Reward")

        self.begin("the parent signs up and links to the student")
        self.sign_up(self.parent, "parent@school.test", "Pat Parent")
        self.parent.press("Parent")
        self.parent.type_into("Your child's email", "student@school.test")
        self.parent.press("Get Started")
        self.parent.press_node(self.parent.wait_for("the child on the parent's home", ACT,
                                                    role="list item", name="Sam"))
        self.parent.wait_for("the child's task", ACT, role="list item",
                             contains="Read chapter 3")

        self.begin("the student completes the task; the points show on the student's board")
        self.complete_task(self.student, "Read chapter 3")
        self.student.wait_for("the task's points on the board", ACT,
                              name="You hold 10 points in this class.")
        # Live: the parent watches the child's tasks.
        self.live("the parent's phone", lambda: self.parent.wait_gone("the completed task among the child's open tasks",
                                                LIVE, role="list item", contains="Read chapter 3"))

        self.begin("the parent completes the parents' task; the child's points move")
        self.parent.press("Back")
        self.parent.press("My Tasks", seconds=ACT)
        self.complete_task(self.parent, "Sign the reading log")
        # Live: the student watches the class board.
        self.live("the student's phone", lambda: self.student.wait_for("the parent's task's points on the board", LIVE,
                                                name="You hold 20 points in this class."))

        self.begin("the student chooses the reward and claims it")
        self.student.press("Choose a reward")
        self.student.press_node(self.student.wait_for("the reward", ACT, role="list item",
                                                      contains="Extra recess"))
        self.student.press("Work towards this reward", seconds=ACT)
        self.answer_alert(self.student, "Change Reward?", "Yes")
        self.student.wait_for("the reward on the board", ACT, role="push button",
                              name="Claim reward")
        # Live: the teacher watches the reward's detail.
        self.live("the teacher's phone, the choice", lambda: self.teacher.wait_until(
            "the student among those who want the reward", LIVE,
            lambda phone: "Sam Student" in rows_under(phone, "Wants Reward")))
        self.student.press("Claim reward")
        self.student.wait_for("the points spent", ACT, name="You hold 10 points in this class.")
        # Live: the teacher watches the reward's detail.
        self.live("the teacher's phone, the claim", lambda: self.teacher.wait_until(
            "the claim on the reward's detail", LIVE,
            lambda phone: "Sam Student" in rows_under(phone, "Claimed Reward")))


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
        env = harness.start_display_and_buses(processes)
        server = harness.Server(processes, args.server_binary)
        road = Road(processes, env, server, args.app_binary)
        road.without_live = args.without_live
        road.run()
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
            road.teacher.screenshot(os.path.join(workdir, "display.png"))
        print("The processes' logs are in %s" % workdir, file=sys.stderr)
    finally:
        signal.alarm(0)
        processes.stop()
    if not failed and not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
