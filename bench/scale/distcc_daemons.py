#!/usr/bin/env python3
"""distccd daemons on 127.0.0.1 that stand for build hosts.

Started as a program, it starts the daemons on free ports, prints the
DISTCC_HOSTS entries that name them on one line, and keeps them until its
standard input ends or it gets SIGTERM, SIGINT or SIGHUP; then it stops
each with its whole process group and ends. So whoever started it, a test
or a benchmark, stops the daemons by closing the pipe, and cannot die
without stopping them.

usage: distcc_daemons.py DIR [--daemons N] [--slots S]

Daemon n (from 1) takes S jobs at once and writes its log to
DIR/distccd<n>.log (--log-file); what it says before its log is open goes
to DIR/distccd<n>.err. Each allows 127.0.0.1 only and listens there only.
Run as root, distccd gives its rights away: the daemons then run as
nobody, so DIR and the directories above it must be open to nobody.

Standard library only.
"""

import argparse
import ctypes
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import time

LOOPBACK = "127.0.0.1"

# A port found free can be taken by someone else before the daemon binds
# it; then the daemon ends at once, and another port is tried.
PORT_ATTEMPTS = 5

# How long a daemon may take to listen, and to end after SIGTERM.
START_SECONDS = 10
STOP_SECONDS = 3

PR_SET_PDEATHSIG = 1

# The state column of /proc/net/tcp for a listening socket.
TCP_LISTEN = "0A"


class DaemonError(Exception):
    """A daemon that could not be started."""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def end_with_parent():
    # Ends the daemon should this program die without stopping it. The
    # kernel forgets the request when the daemon changes its user, as it
    # does under root; stopping through the pipe covers that case.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def listening(port):
    """True when a socket listens on the loopback port. Read from the
    kernel's table rather than by connecting, which the daemon would log
    as a broken request."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[1] == wanted and fields[3] == TCP_LISTEN:
                return True
    return False


class Daemon:
    """One distccd in a process group of its own."""

    def __init__(self, directory, number, slots):
        self.log = os.path.join(directory, f"distccd{number}.log")
        self.err = os.path.join(directory, f"distccd{number}.err")
        self.slots = slots
        self.port = None
        self.process = None

    def arguments(self, program, port):
        args = [program, "--daemon", "--no-detach", "--listen", LOOPBACK,
                "--allow", LOOPBACK, "--port", str(port),
                "--jobs", str(self.slots), "--log-file", self.log]
        if os.geteuid() == 0:
            args += ["--user", "nobody"]
        return args

    def prepare_log(self):
        # The daemon opens its log after giving its rights away.
        with open(self.log, "a"):
            pass
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.log, nobody.pw_uid, nobody.pw_gid)

    def start(self, program):
        self.prepare_log()
        for _ in range(PORT_ATTEMPTS):
            port = free_port()
            with open(self.err, "wb") as err:
                self.process = subprocess.Popen(
                    self.arguments(program, port), stdin=subprocess.DEVNULL,
                    stdout=err, stderr=err, start_new_session=True,
                    preexec_fn=end_with_parent)
            if self.wait_listening(port):
                self.port = port
                self.check_log_open()
                return
        self.process = None
        raise DaemonError(f"distccd did not start on {PORT_ATTEMPTS} free "
                          f"ports; it said: {self.said()}")

    def wait_listening(self, port):
        """True once the daemon accepts connections; False when it ended
        first."""
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            if listening(port):
                return True
            time.sleep(0.02)
        self.stop()
        raise DaemonError(f"distccd took more than {START_SECONDS} s to "
                          f"listen on port {port}; it said: {self.said()}")

    def check_log_open(self):
        # With its log open the daemon writes nothing else; a daemon that
        # could not open it says so here and runs on, logging nowhere.
        if os.path.getsize(self.err):
            what = self.said()
            self.stop()
            who = " (it runs as nobody)" if os.geteuid() == 0 else ""
            raise DaemonError(f"distccd could not open its log "
                              f"{self.log}{who}: {what}")

    def said(self):
        with open(self.err, errors="replace") as f:
            text = f.read().strip()
        return text or "nothing"

    def host(self):
        return f"{LOOPBACK}:{self.port}/{self.slots}"

    def stop(self):
        """SIGTERM to the group, SIGKILL to what is left of it; the daemon
        is reaped last, so that its group's number cannot pass to another
        process meanwhile."""
        if self.process is None or self.process.returncode is not None:
            return
        pid = self.process.pid
        signal_group(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_SECONDS
        while time.monotonic() < deadline and not ended(pid):
            time.sleep(0.02)
        signal_group(pid, signal.SIGKILL)
        self.process.wait()


def signal_group(pid, number):
    try:
        os.killpg(pid, number)
    except ProcessLookupError:
        pass


def ended(pid):
    """True when pid has ended; it stays unreaped."""
    return os.waitid(os.P_PID, pid,
                     os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


class Stop(Exception):
    """A signal asked the daemons to stop."""


def raise_stop(number, frame):
    raise Stop()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--daemons", type=int, default=2)
    parser.add_argument("--slots", type=int, default=4)
    args = parser.parse_args(argv)
    if args.daemons < 1 or args.slots < 1:
        parser.error("--daemons and --slots must be at least 1")
    program = shutil.which("distccd")
    if program is None:
        print("distcc_daemons.py: distccd is missing (Debian package "
              "distcc)", file=sys.stderr)
        return 1
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, raise_stop)
    os.makedirs(args.directory, exist_ok=True)
    daemons = [Daemon(args.directory, n + 1, args.slots)
               for n in range(args.daemons)]
    try:
        for daemon in daemons:
            daemon.start(program)
        print(" ".join(d.host() for d in daemons), flush=True)
        sys.stdin.buffer.read()
    except DaemonError as e:
        print(f"distcc_daemons.py: {e}", file=sys.stderr)
        return 1
    except Stop:
        pass
    finally:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT,
                                                  signal.SIGHUP})
        for daemon in daemons:
            daemon.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
