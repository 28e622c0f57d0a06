# The desktop the window suite drives: a display of its own, a window manager, the
# accessibility bus, the loopback fixture site, and the application with a private profile.
# Everything here is started by the suite and ended by it, also when a scenario fails or the
# suite itself is killed (every child dies with the suite's process).

import ctypes
import json
import os
import queue
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
START_TIMEOUT = 20


class SetupError(RuntimeError):
    """The environment could not be brought up: a fault of the machine or the suite."""


def _die_with_suite():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def adopt_orphans():
    # A process whose parent dies (the application's yt-dlp after a SIGKILL, the bus daemon
    # the launcher started) comes to the suite instead of init, so the suite can end it.
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1)


def _children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def descendants_of(pid):
    result = []
    pending = [pid]
    while pending:
        for child in _children_of(pending.pop()):
            result.append(child)
            pending.append(child)
    return result


def living(pids):
    """Those of pids that still run (a zombie has ended)."""
    alive = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", "rb") as stat:
                if stat.read().rsplit(b")", 1)[1].split()[0] != b"Z":
                    alive.append(pid)
        except OSError:
            pass
    return alive


def _kill(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def end_process(process, grace=3.0):
    """Ends a process the suite started, and what it started in turn."""
    if process.poll() is None:
        family = descendants_of(process.pid)
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(grace)
        for pid in family:
            _kill(pid, signal.SIGKILL)


def reap_orphans():
    for pid in descendants_of(os.getpid()):
        _kill(pid, signal.SIGKILL)
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _find_libexec(name):
    for folder in ("/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/at-spi2"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    raise SetupError(f"{name} was not found; install at-spi2-core")


def _wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SetupError(f"{what} within {timeout} s")
        time.sleep(0.05)


class Desktop:
    """Xvfb on a display it picks itself, openbox, and the AT-SPI bus with its registry."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.processes = []
        self.display = None

    def _start(self, name, arguments, env=None, **options):
        log = open(os.path.join(self.scratch, f"{name}.log"), "wb")
        process = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, preexec_fn=_die_with_suite, **options)
        log.close()
        self.processes.append(process)
        return process

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self):
        if not shutil.which("Xvfb") or not shutil.which("openbox"):
            raise SetupError("Xvfb and openbox are needed; run scripts/ensure-packages.sh")
        # The window manager and the accessibility bus keep files in the user's folders (the
        # bus its socket): folders of the suite's own, so the real user's stay untouched.
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(self.scratch, "desktop", key.lower())
            os.makedirs(path, mode=0o700)
            os.environ[key] = path
        # -displayfd: the server takes a free display and writes its number once it listens.
        reader, writer = os.pipe()
        self._start("xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(writer,))
        os.close(writer)
        # The number and its line break can come in two writes, and the server gives up if
        # the second one finds the pipe closed.
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([reader], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(reader, 64) if ready else b""
            if not chunk:
                break
            number += chunk
        os.close(reader)
        number = number.decode().strip() if number.endswith(b"\n") else ""
        if not number:
            raise SetupError(f"Xvfb did not start within {START_TIMEOUT} s")
        self.display = f":{number}"
        os.environ["DISPLAY"] = self.display

        self._start("openbox", ["openbox"], env=self.environment())
        _wait_for(lambda: b"window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.environment(),
            capture_output=True).stdout, START_TIMEOUT, "openbox did not take the screen")

        # The launcher starts the accessibility bus at once and names it on the session bus;
        # the registry (which also synthesises key presses) is started by that bus on demand.
        self._start("at-spi-bus", [_find_libexec("at-spi-bus-launcher"), "--launch-immediately"],
                    env=self.environment())
        _wait_for(self._accessibility_bus_answers, START_TIMEOUT,
                  "the accessibility bus did not come up")

    def _accessibility_bus_answers(self):
        # Asked without activation: an activated launcher would be a second one, without
        # the display.
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
            capture_output=True)
        return reply.returncode == 0 and b"boolean true" in reply.stdout

    def stop(self):
        for process in reversed(self.processes):
            end_process(process)
        self.processes.clear()


class FixtureSite:
    """The loopback site the application's yt-dlp downloads from (see tests/fixtures)."""

    def __init__(self, helper, scratch):
        self.helper = helper
        self.scratch = scratch
        self.process = None
        self.base_url = None
        self.environment = {}
        self.answers = queue.Queue()

    def start(self):
        log = open(os.path.join(self.scratch, "site.log"), "wb")
        self.process = subprocess.Popen([self.helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=log, text=True, preexec_fn=_die_with_suite)
        log.close()
        # A thread reads the answers, so a wait for one can have a deadline.
        threading.Thread(target=self._read_answers, daemon=True).start()
        while True:
            line = self._read_line()
            if line == "ready":
                return
            kind, _, value = line.partition(" ")
            if kind == "base":
                self.base_url = value
            elif kind == "env":
                key, _, setting = value.partition("=")
                self.environment[key] = setting

    def _read_answers(self):
        for line in self.process.stdout:
            self.answers.put(line)
        self.answers.put("")

    def _read_line(self):
        try:
            line = self.answers.get(timeout=START_TIMEOUT * 3)
        except queue.Empty:
            line = ""
        if not line:
            log = open(os.path.join(self.scratch, "site.log"), errors="replace").read()
            raise SetupError(f"the fixture site helper stopped answering:\n{log}")
        return line.strip()

    def _change(self, change):
        self.process.stdin.write(json.dumps(change) + "\n")
        self.process.stdin.flush()
        answer = self._read_line()
        if answer != "ok":
            raise SetupError(f"the fixture site refused {change}: {answer}")

    def video(self, video_id, title, rate=0, size=0):
        """A video of the site; with a rate (bytes per second), slow enough to act on mid-way."""
        self._change({"video": video_id, "title": title, "rate": rate, "bytes": size})
        return self.video_url(video_id)

    def channel(self, name, title, entries):
        self._change({"channel": name, "title": title, "entries": entries})
        return f"{self.base_url}/reelhold/channel/{name}"

    def video_url(self, video_id):
        return f"{self.base_url}/reelhold/watch/{video_id}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.stdin.close()  # the helper stops the site and ends
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                end_process(self.process)


class Profile:
    """One user's folders: settings, library database, downloads. Shared by the launches of
    one scenario, as one user's launches share them."""

    def __init__(self, scratch, name):
        self.root = tempfile.mkdtemp(prefix=f"{name}-", dir=scratch)
        self.folders = {}
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(self.root, key.lower())
            os.makedirs(path, mode=0o700)
            self.folders[key] = path
        # Where the application saves when no folder was chosen: the user's Downloads.
        self.downloads = os.path.join(self.folders["HOME"], "Downloads")
        # A run against another yt-dlp gives it to the application as its own, where the
        # updater would have installed a newer one.
        ytdlp = os.environ.get("REELHOLD_TEST_YTDLP")
        if ytdlp:
            self.install_tool("yt-dlp", ytdlp)

    def install_tool(self, name, target):
        """Makes `target` the application's own copy of the tool `name` (its data folder's bin)."""
        folder = os.path.join(self.folders["XDG_DATA_HOME"], "org.reelhold.Reelhold", "bin")
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, name)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)

    def files(self):
        """The finished files in the output folder (working files have other names)."""
        if not os.path.isdir(self.downloads):
            return []
        return sorted(name for name in os.listdir(self.downloads)
                      if not name.endswith((".part", ".ytdl")) and not name.startswith("."))


class Application:
    """The real application process on the suite's desktop, with the accessibility bridge on."""

    def __init__(self, binary, desktop, site, profile, log_name):
        self.binary = binary
        self.desktop = desktop
        self.site = site
        self.profile = profile
        self.log_path = os.path.join(profile.root, f"{log_name}.log")
        self.process = None

    def start(self, arguments=()):
        env = self.desktop.environment()
        env.update(self.profile.folders)
        env.update(self.site.environment)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            # English texts whatever the machine's language, and UTF-8 file names.
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "LANGUAGE": "en",
        })
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen([self.binary, *arguments], env=env, cwd=self.profile.folders["HOME"],
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                        preexec_fn=_die_with_suite)
        log.close()
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def ending(self):
        """How the process ended, in words; None while it runs."""
        code = self.process.poll() if self.process else None
        if code is None:
            return None
        if code < 0:
            return f"killed by {signal.Signals(-code).name}"
        return f"exited with code {code}"

    def kill(self):
        """SIGKILL, as a crash or a power cut would end it: nothing gets to clean up."""
        family = descendants_of(self.process.pid)
        self.process.kill()
        self.process.wait(10)
        return family

    def stop(self):
        if self.process is not None:
            end_process(self.process)

    def log_tail(self, lines=40):
        try:
            with open(self.log_path, errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except OSError:
            return ""
