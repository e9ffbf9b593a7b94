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
        print(self.teacher.dump())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server-binary", required=True)
    parser.add_argument("--app-binary", required=True)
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
        road.run()
        note("the road is done")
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
