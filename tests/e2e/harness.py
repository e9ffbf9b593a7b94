"""Processes and accessibility plumbing for the end-to-end road.

Starts a virtual display, a D-Bus session with the accessibility bus, one quillora-server
and any number of quillora processes, and reaches their windows through AT-SPI the way a
screen reader does. Every process started here dies with the test: each gets a parent-death
signal, they share the test's process group, and a watchdog kills that group should the
test itself be killed.
"""

import ctypes
import os
import re
import secrets
import signal
import string
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class StepFailed(AssertionError):
    pass


class Processes:
    """Everything the road starts, stopped in reverse order."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.children = []
        self._start_watchdog()

    def _start_watchdog(self):
        # The test owns a process group; when it dies by any signal (even SIGKILL from a
        # timeout), the watchdog sees its parent go and kills the whole group.
        if os.getpgrp() != os.getpid():
            os.setpgid(0, 0)
        group = os.getpgrp()
        parent = os.getpid()
        pid = os.fork()
        if pid == 0:
            try:
                signal.signal(signal.SIGTERM, signal.SIG_IGN)
                signal.signal(signal.SIGINT, signal.SIG_IGN)
                while os.getppid() == parent:
                    time.sleep(0.2)
                os.killpg(group, signal.SIGKILL)
            finally:
                os._exit(0)
        self.watchdog = pid

    def start(self, name, argv, env=None, stdout=None):
        log = open(os.path.join(self.workdir, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env, stdout=stdout or log, stderr=log,
                                   stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.children.append((name, process, log))
        return process

    def log_of(self, name):
        path = os.path.join(self.workdir, name + ".log")
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        for _, process, _ in reversed(self.children):
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 5
        for _, process, log in reversed(self.children):
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            log.close()
        try:
            os.kill(self.watchdog, signal.SIGKILL)
            os.waitpid(self.watchdog, 0)
        except OSError:
            pass


def _read_line_matching(stream, pattern, seconds, what):
    deadline = time.monotonic() + seconds
    buffered = b""
    os.set_blocking(stream.fileno(), False)
    while time.monotonic() < deadline:
        chunk = stream.read()
        if chunk:
            buffered += chunk
            match = re.search(pattern, buffered)
            if match:
                return match
        time.sleep(0.05)
    raise StepFailed("%s did not start within %ss (it said %r)" % (what, seconds, buffered))


def start_display_and_buses(processes, screens):
    """An Xvfb display with a screen for each phone, a session bus and the accessibility
    bus; returns the environment. The screens' pixels are kept as files in the work folder
    (Xvfb_screen0, ...), which screenshot() turns into pictures."""
    env = dict(os.environ)
    # The accessibility bus's socket and Qt's runtime files stay in the work folder.
    runtime = os.path.join(processes.workdir, "runtime")
    os.mkdir(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    read_fd, write_fd = os.pipe()
    screen_options = []
    for i in range(screens):
        screen_options += ["-screen", str(i), "%dx%dx24" % SCREEN]
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp",
                             "-fbdir", processes.workdir] + screen_options, pass_fds=[write_fd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=_die_with_parent)
    processes.children.append(("Xvfb", xvfb, open(os.devnull, "wb")))
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as display_pipe:
        match = _read_line_matching(display_pipe, rb"(\d+)\n", 20, "Xvfb")
    env["DISPLAY"] = ":" + match.group(1).decode()
    env.pop("WAYLAND_DISPLAY", None)

    bus = processes.start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--print-address=1"], stdout=subprocess.PIPE)
    match = _read_line_matching(bus.stdout, rb"(\S+)\n", 20, "dbus-daemon")
    env["DBUS_SESSION_BUS_ADDRESS"] = match.group(1).decode()

    processes.start("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    env=env)
    start_notification_service(processes, env)
    # pyatspi finds the buses through this process's environment.
    os.environ.update(DISPLAY=env["DISPLAY"], XDG_RUNTIME_DIR=runtime,
                      DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_ACCESSIBILITY"] = "1"
    env.pop("QT_QPA_PLATFORM", None)
    env["QT_QPA_PLATFORM"] = "xcb"
    return env


NOTICES = "notices.txt"


def start_notification_service(processes, env):
    """The desktop's notification service on the session bus: every notice a phone sends is
    a line of the work folder's notices.txt (see notices.py)."""
    path = os.path.join(processes.workdir, NOTICES)
    open(path, "w").close()
    service = processes.start("notices", ["/usr/bin/python3", os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "notices.py"), path], env=env,
        stdout=subprocess.PIPE)
    _read_line_matching(service.stdout, rb"ready\n", 20, "the notification service")


def notices_of(workdir, pid):
    """(summary, body) of every notice the process pid sent, oldest first."""
    found = []
    with open(os.path.join(workdir, NOTICES), encoding="utf-8") as f:
        for line in f:
            sender, summary, body = line.rstrip("\n").split("\t", 2)
            if int(sender) == pid:
                found.append((summary, body))
    return found


def random_key():
    alphabet = string.ascii_letters + string.digits
    return "".join(secrets.choice(alphabet) for _ in range(40))


class Server:
    def __init__(self, processes, binary):
        self.app_id = random_key()
        self.client_key = random_key()
        db = os.path.join(processes.workdir, "store.db")
        process = processes.start("server", [binary, "--listen", "127.0.0.1:0", "--db", db,
                                             "--app-id", self.app_id, "--client-key",
                                             self.client_key])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            match = re.search(r"listening on [^:]+:(\d+)", processes.log_of("server"))
            if match:
                self.url = "http://127.0.0.1:%s" % match.group(1)
                return
            if process.poll() is not None:
                break
            time.sleep(0.05)
        raise StepFailed("quillora-server did not start:\n" + processes.log_of("server"))


# Each phone's own screen of the display: the windows never overlap, and each can be
# pictured alone.
SCREEN = (400, 700)


def start_app(processes, binary, env, server, who, screen):
    data_dir = os.path.join(processes.workdir, who)
    os.makedirs(data_dir)
    env = dict(env, DISPLAY="%s.%d" % (env["DISPLAY"], screen))
    return processes.start(who, [binary, "--data-dir", data_dir, "--server", server.url,
                                 "--app-id", server.app_id, "--client-key", server.client_key],
                           env=env)


def screenshot(workdir, screen, path):
    """Xvfb's file of a screen (XWD, 32 bits a pixel) as a PNG at path."""
    with open(os.path.join(workdir, "Xvfb_screen%d" % screen), "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        return False
    start = header_size + 12 * colours
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        if byte_order == 0:  # least significant byte first: blue, green, red, unused
            pixels = bytearray(3 * width)
            pixels[0::3], pixels[1::3], pixels[2::3] = line[2::4], line[1::4], line[0::4]
        else:
            pixels = bytearray(3 * width)
            pixels[0::3], pixels[1::3], pixels[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(b"\0" + bytes(pixels))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
        out.write(chunk(b"IEND", b""))
    return True


def make_workdir():
    return tempfile.mkdtemp(prefix="quillora-road-")


def note(text):
    sys.stdout.write("[%6.2fs] %s\n" % (time.monotonic() - _started, text))
    sys.stdout.flush()


_started = time.monotonic()
