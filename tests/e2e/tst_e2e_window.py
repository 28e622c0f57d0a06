#!/usr/bin/env python3
# The real application window, driven through the AT-SPI accessibility bus as a screen reader
# or a voice-control tool drives it, against the loopback fixture site with the real yt-dlp
# and ffmpeg. Each row of SCENARIOS starts the application on a fresh profile; a failure names
# the scenario, the step, what was expected and what the accessibility tree showed.
#
# Run it on a session bus of its own (CTest does: ctest -R tst_e2e_window):
#   dbus-run-session -- /usr/bin/python3 tests/e2e/tst_e2e_window.py --app build/bin/reelhold \
#       --site build/tests/e2e/reelhold_e2e_site --texts app/resources [--only WORDS] [--keep]

import argparse
import contextlib
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
from dataclasses import dataclass, field

# The suite's own modules sit next to it; no compiled copies are left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import a11y  # noqa: E402
import session  # noqa: E402
from app_ui import DOWNLOAD_TIMEOUT, ROW, TOGGLE, Screens, starting  # noqa: E402
from texts import Texts  # noqa: E402

# What yt-dlp puts in a file name for a character that cannot be in one.
SLASH_IN_FILE_NAME = "\u29f8"


# The harness of one scenario: its profile, its launches of the application, its steps.

class Run:
    def __init__(self, suite, scenario):
        self.suite = suite
        self.site = suite.site
        self.t = suite.english
        self.vi = suite.vietnamese
        self.slug = scenario.slug
        self.profile = session.Profile(suite.scratch, scenario.slug)
        self.steps = []
        self.failed_at = None
        self.app = None
        self.ui = None
        self.launches = 0
        self.end_expected = False
        self.videos = 0

    @contextlib.contextmanager
    def step(self, what):
        self.steps.append(what)
        try:
            yield
        except BaseException:
            # Where the failure happened, for the report; a caller that handles it forgets it.
            if self.failed_at is None:
                self.failed_at = list(self.steps)
            raise
        finally:
            self.steps.pop()

    def launch(self, arguments=()):
        with self.step("start the application and find its window"):
            self.stop_app()
            self.launches += 1
            self.end_expected = False
            self.app = session.Application(self.suite.binary, self.suite.desktop, self.site, self.profile,
                                           f"application-{self.launches}").start(arguments)
            a11y.guard(self.check_alive)
            self.ui = Screens(self.app, self.t)
            self.ui.window()
        return self.ui

    def check_alive(self):
        ending = self.app.ending()
        if ending is not None:
            a11y.guard(None)
            raise a11y.ApplicationDied(f"the application ended unasked: {ending}")

    def expect_end(self):
        self.end_expected = True
        a11y.guard(None)

    def stop_app(self):
        a11y.guard(None)
        if self.app is not None:
            self.app.stop()

    def video(self, title, **options):
        self.videos += 1
        return self.site.video(f"{self.slug}-{self.videos}", title, **options)


def check(condition, message, node=None):
    if not condition:
        raise a11y.StepFailed(message, node)


def percent_of(row):
    """The progress a Queue row announces ("Title, 42.1%"), or None."""
    tail = a11y.name(row).rsplit(", ", 1)[-1].strip().rstrip("%")
    try:
        return float(tail)
    except ValueError:
        return None


def wait_for_files(run, count, timeout=DOWNLOAD_TIMEOUT):
    return a11y.wait_until(lambda: len(run.profile.files()) == count and run.profile.files(),
                           lambda: f"{count} finished file(s) in {run.profile.downloads} "
                                   f"(there: {run.profile.files()})", timeout)


def probe(path):
    """What ffprobe reads in a file: video heights, audio stream count and duration."""
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                             "format=duration:stream=codec_type,height", "-of", "json", path],
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"ffprobe cannot read {path}: {result.stderr.strip()}")
    info = json.loads(result.stdout)
    streams = info.get("streams", [])
    return {"heights": [stream.get("height") for stream in streams if stream.get("codec_type") == "video"],
            "audio": sum(1 for stream in streams if stream.get("codec_type") == "audio"),
            "duration": float(info.get("format", {}).get("duration", 0))}


def check_playable(run, name, height=None, audio=True, video=True):
    found = probe(os.path.join(run.profile.downloads, name))
    check(found["duration"] >= 5, f"{name} lasts {found['duration']} s, the video 6 s")
    check(bool(found["heights"]) == video, f"{name} has video streams {found['heights']}, wanted video: {video}")
    check((found["audio"] > 0) == audio, f"{name} has {found['audio']} audio stream(s), wanted audio: {audio}")
    if height is not None:
        check(found["heights"] == [height], f"{name} has video heights {found['heights']}, wanted {height}")


# Served at this pace (bytes per second), the site's 234 KB video takes about four seconds:
# long enough to be listed in the Queue, which reads the downloads once a second, so a
# download of less than a second may never show there. The DASH formats are never slowed.
SLOW = 60_000


def download_and_finish(run, title, listed):
    """Download pressed on the card: the application takes the user to the Queue, which lists
    the download while it runs (when it runs long enough to be listed), and the Library shows
    it completed."""
    ui = run.ui
    with run.step("press Download; the application shows the Queue"):
        ui.download()
        ui.wait_shown("queue")
    if listed:
        with run.step("see the download in the Queue"):
            ui.queue_row(title)
    with run.step("see it completed in the Library"):
        ui.library_row(title, "library.status.completed")


# Scenarios. Each takes the run and its row's values.

HOW = {"button": "the Get Info button", "enter": "Enter in the link field",
       "tab": "Tab to Get Info and Space"}


def one_link(run, how, audio_only, table, row, expect):
    title = "Harbour at dawn"
    link = run.video(title)
    ui = run.launch()
    with run.step(f"fetch the link with {HOW[how]}"):
        ui.fetch(link, how)
    with run.step("wait for the video's card"):
        ui.card(title)
    if audio_only:
        with run.step("switch Audio only on"):
            a11y.toggle(a11y.find(ui.window(), TOGGLE, run.t("home.audioOnly")), True)
            a11y.find(ui.window(), "list", run.t("home.audioFormats"))
    with run.step(f"choose the format {row!r} in {run.t(table)!r}"):
        ui.choose_format(table, row)
    download_and_finish(run, title, listed=False)
    with run.step("find the file in the output folder and play it"):
        files = wait_for_files(run, 1)
        check(files[0].startswith(title + "."), f"the file is named {files[0]!r}, after the title {title!r}")
        check_playable(run, files[0], **expect)


def same_link_twice(run):
    title = "Twice told"
    link = run.video(title, rate=SLOW)
    ui = run.launch()
    with run.step("fetch the link"):
        ui.fetch(link)
        ui.card(title)
    download_and_finish(run, title, listed=True)
    with run.step("go back to the card and download the same video again"):
        ui.go("home")
        ui.card(title)
        ui.download()
    with run.step("see two completed rows in the Library"):
        ui.library_rows(f"{title}, {run.t('library.status.completed')}", 2)
    with run.step("find two files, neither overwritten, both playable"):
        files = wait_for_files(run, 2)
        for name in files:
            check(name.startswith(title), f"{name!r} is not named after {title!r}")
            check_playable(run, name)


def title_with_slash(run):
    title = "Rock/Pop mix"
    link = run.video(title, rate=SLOW)
    ui = run.launch()
    with run.step("fetch the link; the card shows the title as it is"):
        ui.fetch(link)
        ui.card(title)
    download_and_finish(run, title, listed=True)
    with run.step("the file has the slash replaced, in the output folder itself"):
        files = wait_for_files(run, 1)
        expected = title.replace("/", SLASH_IN_FILE_NAME)
        check(files[0].startswith(expected + "."), f"the file is named {files[0]!r}, wanted {expected!r}")
        folders = [entry for entry in os.listdir(run.profile.downloads)
                   if os.path.isdir(os.path.join(run.profile.downloads, entry))]
        check(not folders, f"the download made folders {folders} in the output folder")
        check_playable(run, files[0])


def batch_of_three(run):
    titles = ["Batch one", "Batch two", "Batch three"]
    links = [run.video(title) for title in titles]
    ui = run.launch()
    window = ui.window()
    with run.step("switch Batch Mode on; the batch field comes"):
        a11y.toggle(a11y.find(window, TOGGLE, run.t("home.batchMode")), True)
        field = a11y.find(window, "text", run.t("home.batchPlaceholder"))
    with run.step("put three links in the batch field"):
        a11y.set_text(field, "\n".join(links))
    with run.step("press Download All"):
        a11y.press(a11y.find(window, "push button", run.t("home.batchSubmit")))
    with run.step("see every link started in the batch results"):
        results = a11y.find(window, "list", run.t("home.batchResults"))
        for title in titles:
            a11y.find(results, "list item", f"{run.t('home.batchStatus.done')}: {title}", timeout=60)
    with run.step("see all three completed in the Library"):
        for title in titles:
            ui.library_row(title, "library.status.completed")
    with run.step("find three playable files"):
        files = wait_for_files(run, 3)
        for title in titles:
            check(any(name.startswith(title + ".") for name in files), f"no file for {title!r} in {files}")
        for name in files:
            check_playable(run, name)


def video_id(link):
    return link.rsplit("/", 1)[1]


def channel_fills_batch(run):
    titles = ["Episode three", "Episode two", "Episode one"]  # newest first, as a channel lists
    links = [run.video(title) for title in titles]
    channel = run.site.channel(f"{run.slug}-channel", "Weekly episodes",
                               [[video_id(link), title] for link, title in zip(links, titles)])
    ui = run.launch()
    window = ui.window()
    with run.step("fetch the channel's link"):
        ui.fetch(channel)
    with run.step("Batch Mode comes on"):
        switch = a11y.find(window, TOGGLE, run.t("home.batchMode"))
        a11y.wait_until(lambda: a11y.checked(switch), "Batch Mode to be on", 60, window)
    with run.step("the batch field lists the channel's videos, newest first"):
        field = a11y.find(window, "text", run.t("home.batchPlaceholder"))
        wanted = "\n".join(links)
        a11y.wait_until(lambda: (a11y.text(field) or "").strip() == wanted,
                        lambda: f"the batch field to hold {wanted!r} (holds {a11y.text(field)!r})", node=field)


def closed_port():
    with socket.socket() as probe_socket:
        probe_socket.bind(("127.0.0.1", 0))
        return probe_socket.getsockname()[1]


def bad_link(run, link, message_key, exact, reason_key=None):
    ui = run.launch()
    window = ui.window()
    if callable(link):
        link = link(run)
    with run.step(f"fetch {link!r}"):
        ui.fetch(link)
    with run.step("see a clear message"):
        wanted = run.t(message_key)
        if reason_key:
            # What went wrong, in the user's words rather than yt-dlp's.
            a11y.find(window, "label", wanted + ": " + run.t(reason_key), timeout=60)
        elif exact:
            a11y.find(window, "label", wanted, timeout=60)
        else:
            ui.message(wanted + ": ")
    with run.step("the link field and Get Info are ready for another try"):
        a11y.find(window, "text", run.t("home.urlPlaceholder"))
        button = a11y.find(window, "push button", run.t("home.fetchInfo"))
        a11y.wait_until(lambda: "enabled" in a11y.states(button), "Get Info to be enabled", node=window)
        check(not run.profile.files(), f"files appeared: {run.profile.files()}")


def stand_in_ytdlp(run, error_output):
    """A yt-dlp in the profile's own bin folder, which the application prefers over the one it
    ships: it fails every link with exactly these lines, as the real one prints them."""
    folder = os.path.join(run.profile.folders["XDG_DATA_HOME"], "org.reelhold.Reelhold", "bin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "yt-dlp")
    # A run against another yt-dlp has linked it here: the stand-in replaces the link, not
    # what it points to.
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "w", encoding="utf-8") as script:
        # The version the update check reads is the newest, so it leaves the stand-in in place.
        script.write('#!/bin/sh\nif [ "$1" = --version ]; then echo 2026.10.26; exit 0; fi\n'
                     f"printf '%s' {shlex.quote(error_output)} >&2\nexit 1\n")
    os.chmod(path, 0o755)


def failure_told(run, output, reason_key=None, words=None, action_key=None, lands_on=None):
    """A failure yt-dlp reports is told in the person's words, with the button that helps,
    and the button takes them to the control that does."""
    stand_in_ytdlp(run, output)
    ui = run.launch()
    window = ui.window()
    with run.step("fetch a link the stand-in yt-dlp fails"):
        ui.fetch("https://www.youtube.com/watch?v=dQw4w9WgXcQ")
    with run.step("the error line says why"):
        said = run.t(reason_key) if reason_key else words  # a sentence of ours, or yt-dlp's own
        a11y.find(window, "label", run.t("home.fetchError") + ": " + said, timeout=60)
    if action_key is None:
        with run.step("no button is offered when nothing helps"):
            for key in ("useBrowserCookies", "updateYtdlp", "getJavaScriptRuntime", "chooseAnotherFormat"):
                check(not a11y.find_all(window, "push button", run.t(f"home.failure.action.{key}")),
                      f"a {key} button is offered", window)
        return
    with run.step(f"press {run.t(action_key)!r}"):
        a11y.press(a11y.find(window, "push button", run.t(action_key)))
    with run.step("Settings opens with the keyboard on the control that helps"):
        ui.wait_shown("settings")
        role, name = lands_on
        # The sidebar's current row also reads as focused; the control is what counts.
        control = a11y.find(window, role, run.t(name))
        a11y.wait_until(lambda: "focused" in a11y.states(control),
                        f"the {role} {run.t(name)!r} to have the keyboard focus", node=window)


def pause_continue_cancel(run):
    title = "Slow river"
    link = run.video(title, size=3_000_000, rate=150_000)
    ui = run.launch()
    with run.step("fetch and download a slow video"):
        ui.fetch(link)
        ui.card(title)
        ui.download()
    with run.step("see it progress in the Queue"):
        ui.go("queue")
        a11y.wait_until(lambda: (percent_of(ui.queue_row(title)) or 0) > 0, "the row to show progress",
                        30, ui.window())
    with run.step("press Pause on the row"):
        a11y.press(ui.row_button(ui.queue_row(title), "queue.pause"))
        ui.row_button(ui.queue_row(title), "queue.resume")
    with run.step("no progress while paused"):
        time.sleep(1)  # a progress line already on its way may still land
        paused_at = percent_of(ui.queue_row(title))
        check(paused_at is not None, "the paused row tells no progress", ui.window())
        time.sleep(2)  # unpaused, the video goes on by 10 % in this time
        now = percent_of(ui.queue_row(title))
        check(now == paused_at, f"the row went from {paused_at}% to {now}% while paused", ui.window())
    with run.step("press Resume; the download goes on"):
        a11y.press(ui.row_button(ui.queue_row(title), "queue.resume"))
        ui.row_button(ui.queue_row(title), "queue.pause")
        a11y.wait_until(lambda: (percent_of(ui.queue_row(title)) or 0) > paused_at,
                        f"progress past {paused_at}%", 30, ui.window())
    with run.step("press Cancel; the row leaves the Queue"):
        a11y.press(ui.row_button(ui.queue_row(title), "queue.cancel"))
        a11y.absent(ui.window(), ROW, starting(f"{title}, "))
    with run.step("the Library shows it canceled, and no file was kept"):
        ui.library_row(title, "library.status.canceled")
        check(not run.profile.files(), f"files appeared: {run.profile.files()}")


def library_search_and_delete(run):
    titles = ["Alpha clip", "Bravo clip"]
    links = [run.video(title) for title in titles]
    ui = run.launch()
    for title, link in zip(titles, links):
        with run.step(f"download {title!r}"):
            ui.go("home")
            ui.fetch(link)
            ui.card(title)
            ui.download()
            ui.library_row(title, "library.status.completed")
    window = ui.window()
    with run.step("open the Recent tab and search for 'Bravo'"):
        a11y.press(ui.tab("library.tabRecent"))
        a11y.set_text(a11y.find(window, "text", run.t("library.recentSearchPlaceholder")), "Bravo")
    with run.step("only Bravo's link is listed"):
        a11y.absent(window, ROW, starting("Alpha clip, "))
        a11y.find(window, ROW, starting("Bravo clip, "))
    with run.step("back on the Downloads tab, press Delete on Alpha's row and cancel"):
        a11y.press(ui.tab("library.tabDownloads"))
        a11y.press(ui.row_button(ui.library_row("Alpha clip", "library.status.completed"), "library.delete"))
        confirmation = ui.dialog(run.t("library.deleteDownloadConfirmTitle"))
        a11y.press(a11y.find(confirmation, "push button", run.t("dialog.cancel")))
        ui.dialog_closed(run.t("library.deleteDownloadConfirmTitle"))
        ui.library_row("Alpha clip", "library.status.completed")
    with run.step("press Delete again and confirm"):
        a11y.press(ui.row_button(ui.library_row("Alpha clip", "library.status.completed"), "library.delete"))
        confirmation = ui.dialog(run.t("library.deleteDownloadConfirmTitle"))
        a11y.press(a11y.find(confirmation, "push button", run.t("library.delete")))
        ui.dialog_closed(run.t("library.deleteDownloadConfirmTitle"))
    with run.step("Alpha's row is gone, Bravo's stays, and the file itself is kept"):
        a11y.absent(window, ROW, starting("Alpha clip, "))
        ui.library_row("Bravo clip", "library.status.completed")
        check(any(name.startswith("Alpha clip.") for name in run.profile.files()),
              f"Alpha's file was removed: {run.profile.files()}")


def retry_after_kill(run):
    title = "Cut short"
    link = run.video(title, size=3_000_000, rate=150_000)
    ui = run.launch()
    with run.step("fetch and download a slow video"):
        ui.fetch(link)
        ui.card(title)
        ui.download()
        ui.go("queue")
        a11y.wait_until(lambda: (percent_of(ui.queue_row(title)) or 0) > 0, "the row to show progress",
                        30, ui.window())
    with run.step("kill the application with SIGKILL mid-download"):
        run.expect_end()
        helpers = run.app.kill()
        a11y.wait_until(lambda: not session.living(helpers),
                        f"the application's child processes {helpers} to end with it", 10)
    # The retry need not crawl along like the first try.
    run.site.video(video_id(link), title, size=3_000_000)
    ui = run.launch()
    with run.step("the Library shows the download as failed, with Retry Interrupted (1)"):
        ui.library_row(title, "library.status.error", timeout=30)
        retry = a11y.find(ui.window(), "push button", run.t("library.retryInterrupted", count=1))
    with run.step("press Retry Interrupted; the download completes"):
        a11y.press(retry)
        ui.library_row(title, "library.status.completed")
        a11y.absent(ui.window(), "push button", starting(run.t.before_placeholder("library.retryInterrupted")))
    with run.step("the finished file is in the output folder and plays"):
        files = wait_for_files(run, 1)
        check_playable(run, files[0])


def watch_channel(run):
    titles = ["Harbour news, Tuesday", "Harbour news, Monday"]
    links = [run.video(title) for title in titles]
    channel = run.site.channel(f"{run.slug}-channel", "Harbour news",
                               [[video_id(link), title] for link, title in zip(links, titles)])
    ui = run.launch()
    window = ui.window()
    with run.step("add the channel on the Watch screen"):
        ui.go("watch")
        a11y.set_text(a11y.find(window, "text", run.t("watch.urlPlaceholder")), channel)
        a11y.press(a11y.find(window, "push button", run.t("watch.add")))
        a11y.find(window, "label", "Harbour news", timeout=60)
    with run.step("switch watching off"):
        a11y.toggle(a11y.find(window, TOGGLE, run.t("watch.enabledToggle")), False)
    ui = run.launch()
    window = ui.window()
    with run.step("after a restart the channel is still switched off"):
        ui.go("watch")
        switch = a11y.find(window, TOGGLE, run.t("watch.enabledToggle"))
        check(not a11y.checked(switch), "the switch is on again after the restart", switch)
    with run.step("switch watching on again"):
        a11y.toggle(switch, True)
    with run.step("press Remove and confirm"):
        a11y.press(a11y.find(window, "push button", run.t("watch.remove")))
        confirmation = ui.dialog(run.t("watch.removeConfirmTitle"))
        a11y.press(a11y.find(confirmation, "push button", run.t("watch.remove")))
        ui.dialog_closed(run.t("watch.removeConfirmTitle"))
    with run.step("the list is empty again"):
        a11y.find(window, "label", run.t("watch.empty"))
        a11y.absent(window, "label", "Harbour news")


def language_round_trip(run):
    ui = run.launch()
    window = ui.window()
    sections = ["home", "queue", "library", "watch", "settings"]
    with run.step("choose Vietnamese in Settings"):
        ui.go("settings")
        a11y.toggle(a11y.find(window, "radio button", run.t("settings.language.vi")), True)
    with run.step("the sidebar and Settings speak Vietnamese"):
        for section in sections:
            a11y.find(window, "list item", run.vi(f"nav.{section}"))
        a11y.find(window, "label", run.vi("settings.language"))
    with run.step("choose English again"):
        a11y.toggle(a11y.find(window, "radio button", run.vi("settings.language.en")), True)
    with run.step("the sidebar speaks English again"):
        for section in sections:
            a11y.find(window, "list item", run.t(f"nav.{section}"))


def settings_survive_a_restart(run):
    ui = run.launch()
    window = ui.window()
    embed_name = run.t("settings.embedMetadata")
    subtitles_name = run.t("settings.subtitleLanguages")
    with run.step("in Settings, switch Embed metadata on, off and on again"):
        ui.go("settings")
        embed = a11y.find(window, TOGGLE, embed_name)
        for on in (True, False, True):
            a11y.toggle(embed, on)
    with run.step("type other subtitle languages, twice"):
        subtitles = a11y.find(window, "text", subtitles_name)
        a11y.set_text(subtitles, "de")
        a11y.set_text(subtitles, "ja,vi")
    # Qt names a combo box on this platform by what it shows; its label is a relation.
    with run.step("open the speed limit's list and take the next choice from the keyboard"):
        a11y.press(a11y.find(window, "combo box", run.t("settings.rateLimit.unlimited")))
        a11y.key("Down")
        a11y.key("Return")
        a11y.find(window, "combo box", "1 MB/s")
    ui = run.launch()
    window = ui.window()
    with run.step("after a restart Settings shows the same choices"):
        ui.go("settings")
        embed = a11y.find(window, TOGGLE, embed_name)
        check(a11y.checked(embed), "Embed metadata is off again after the restart", embed)
        subtitles = a11y.find(window, "text", subtitles_name)
        check(a11y.text(subtitles) == "ja,vi", f"the subtitle languages read {a11y.text(subtitles)!r}",
              subtitles)
        a11y.find(window, "combo box", "1 MB/s")


def ctrl_q_quits(run):
    ui = run.launch()
    window = ui.window()
    with run.step("the window is active, so the keyboard reaches it"):
        a11y.wait_until(lambda: "active" in a11y.states(window), "the main window to be active", node=window)
    with run.step("press Ctrl+Q; the process ends by itself"):
        run.expect_end()
        a11y.key("ctrl+q")
        a11y.wait_until(lambda: run.app.ending(), "the application to quit", 10)
        check(run.app.ending() == "exited with code 0", f"the application {run.app.ending()}")


def second_fetch(run):
    first, second = "First fetch", "Second fetch"
    first_link, second_link = run.video(first), run.video(second)
    ui = run.launch()
    with run.step("fetch a link and wait for its card"):
        ui.fetch(first_link)
        ui.card(first)
    with run.step("fetch another link and wait for its card"):
        ui.fetch(second_link)
        ui.card(second)
    with run.step("press Escape in the link field after the fetch finished"):
        a11y.focus(ui.link_field())
        a11y.key("Escape")
        time.sleep(1)  # whatever Escape sets off has run
        ui.card(second)
    with run.step("fetch again with Enter"):
        ui.fetch(first_link, "enter")
        ui.card(first)
        a11y.absent(ui.window(), "label", second)


# The tree audit: every control a user can operate has a name and the means to operate it.

CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "page tab", "text",
                 "password text", "combo box", "list item", "table cell", "menu item",
                 "check menu item", "radio menu item", "slider", "spin button", "list", "table", "tree"}


def audit(root):
    problems = []
    for node in a11y.walk(root):
        role = a11y.role(node)
        if role not in CONTROL_ROLES:
            continue
        states = a11y.states(node)
        if role == "text" and "editable" not in states:
            continue  # read-only text reads like a label
        parent = node.get_parent()
        where = f"{a11y.describe(node)}, in {a11y.describe(parent)}"
        faults = []
        if not a11y.name(node).strip():
            faults.append("no name")
        if role in ("list item", "table cell"):
            if "selectable" in states and "Selection" not in a11y.interfaces(parent) and not a11y.actions(node):
                faults.append("cannot be selected: no Selection on its list, no action of its own")
        elif role in ("text", "password text"):
            if "EditableText" not in a11y.interfaces(node):
                faults.append("no EditableText")
        elif role in ("slider", "spin button"):
            if "Value" not in a11y.interfaces(node):
                faults.append("no Value")
        elif role not in ("list", "table", "tree") and ({"enabled", "sensitive"} & states) and not a11y.actions(node):
            faults.append("no action")
        if faults:
            problems.append(f"{' and '.join(faults)}: {where}")
    return problems


def every_control_named_and_operable(run):
    title = "Audit clip"
    link = run.video(title, size=3_000_000, rate=100_000)
    # The link comes by the command line, so the screens fill even where typing fails.
    ui = run.launch([link])
    window = ui.window()
    findings = {}

    def audit_screen(label, prepare):
        try:
            with run.step(f"bring up {label}"):
                prepare()
                time.sleep(0.5)  # let the screen settle
        except a11y.ApplicationDied:
            raise
        except a11y.StepFailed as failure:
            run.failed_at = None
            findings[label] = [f"not reached through AT-SPI: {failure}"]
            return
        roots = [window] + [other for other in a11y.windows(ui.root) if a11y.role(other) != "frame"]
        findings[label] = [problem for root in roots for problem in audit(root)]

    def home_with_card():
        ui.card(title)

    def queue_with_row():
        ui.download()
        ui.go("queue")
        ui.queue_row(title)

    def library_tab(key):
        def show():
            ui.go("library")
            a11y.press(ui.tab(key))
        return show

    def batch_mode():
        ui.go("home")
        a11y.toggle(a11y.find(window, TOGGLE, run.t("home.batchMode")), True)

    audit_screen("Home with a video's card", home_with_card)
    audit_screen("Queue with a download", queue_with_row)
    audit_screen("Library, Downloads tab", library_tab("library.tabDownloads"))
    audit_screen("Library, Recent tab", library_tab("library.tabRecent"))
    audit_screen("Watch", lambda: ui.go("watch"))
    audit_screen("Settings", lambda: ui.go("settings"))
    audit_screen("Home in Batch Mode", batch_mode)
    with run.step("every control has a name and a way to operate it"):
        report = [f"{label}:\n    " + "\n    ".join(problems) for label, problems in findings.items() if problems]
        if report:
            # Each finding names its control and where it sits; the tree of the last screen
            # would say nothing more.
            raise a11y.StepFailed("controls a screen reader cannot use:\n  " + "\n  ".join(report),
                                  show_tree=False)


@dataclass
class Scenario:
    name: str
    body: object
    values: dict = field(default_factory=dict)

    @property
    def slug(self):
        return "".join(c if c.isalnum() else "-" for c in self.name.lower())[:40].strip("-")


SCENARIOS = [
    Scenario("one link: Get Info button, the 240p video format", one_link,
             dict(how="button", audio_only=False, table="home.videoFormats", row="240p",
                  expect=dict(height=240, audio=True))),
    Scenario("one link: Enter in the link field, the 144p video format", one_link,
             dict(how="enter", audio_only=False, table="home.videoFormats", row="144p",
                  expect=dict(height=144, audio=True))),
    Scenario("one link: Tab to Get Info and Space, audio only", one_link,
             dict(how="tab", audio_only=True, table="home.audioFormats", row="",
                  expect=dict(video=False, audio=True))),
    Scenario("the same link downloaded twice gives two files", same_link_twice),
    Scenario("a title with a slash", title_with_slash),
    Scenario("a batch of three links", batch_of_three),
    Scenario("a channel link fills the batch", channel_fills_batch),
    Scenario("bad link: a plain word", bad_link,
             dict(link="justaword", message_key="home.fetchError", exact=False,
                  reason_key="home.failure.notALink")),
    Scenario("bad link: an option, -rf", bad_link,
             dict(link="-rf", message_key="error.invalidUrl", exact=True)),
    Scenario("bad link: a closed port", bad_link,
             dict(link=lambda run: f"http://127.0.0.1:{closed_port()}/reelhold/watch/x",
                  message_key="home.fetchError", exact=False, reason_key="home.failure.networkUnreachable")),
    Scenario("failure: YouTube's bot check offers browser cookies", failure_told,
             dict(output="WARNING: [youtube] dQw4w9WgXcQ: Some formats may be missing\n"
                         "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
                         "--cookies-from-browser or --cookies for the authentication.\n",
                  reason_key="home.failure.botCheck", action_key="home.failure.action.useBrowserCookies",
                  lands_on=("combo box", "settings.cookiesBrowser.none"))),
    Scenario("failure: HTTP 403 offers a yt-dlp update", failure_told,
             dict(output="ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 403: Forbidden "
                         "(caused by <HTTPError 403: Forbidden>)\n",
                  reason_key="home.failure.forbidden", action_key="home.failure.action.updateYtdlp",
                  lands_on=("push button", "settings.checkYtdlpUpdate"))),
    Scenario("failure: an unknown one in yt-dlp's own words", failure_told,
             dict(output="ERROR: [youtube] dQw4w9WgXcQ: The page answered in riddles\n",
                  words="The page answered in riddles")),
    Scenario("Queue: pause, continue, cancel", pause_continue_cancel),
    Scenario("Library: search, delete with its confirmation", library_search_and_delete),
    Scenario("Retry Interrupted after the application was killed", retry_after_kill),
    Scenario("Watch: add, switch off and on, remove", watch_channel),
    Scenario("language: Vietnamese and back", language_round_trip),
    Scenario("Settings: choices made twice survive a restart", settings_survive_a_restart),
    Scenario("Ctrl+Q quits", ctrl_q_quits),
    Scenario("second fetch: Escape after a finished fetch, then fetch again", second_fetch),
    Scenario("every screen: each control named and operable", every_control_named_and_operable),
]


# Running and reporting.

class Suite:
    def __init__(self, options):
        self.binary = os.path.abspath(options.app)
        for program in (options.app, options.site):
            if not os.access(program, os.X_OK):
                raise session.SetupError(f"{program} is not built")
        self.english = Texts(options.texts, "en")
        self.vietnamese = Texts(options.texts, "vi")
        self.scratch = tempfile.mkdtemp(prefix="reelhold-e2e-")
        self.desktop = session.Desktop(self.scratch)
        self.site = session.FixtureSite(os.path.abspath(options.site), self.scratch)

    def start(self):
        session.adopt_orphans()
        self.desktop.start()
        self.site.start()
        a11y.init()

    def stop(self):
        self.site.stop()
        self.desktop.stop()
        session.reap_orphans()


def indent(text, prefix="    "):
    return "\n".join(prefix + line for line in text.splitlines())


def report_failure(run, failure):
    lines = [f"  step: {' > '.join(run.failed_at or run.steps) or '(before the first step)'}",
             f"  what: {indent(str(failure), '        ').strip()}"]
    if run.app is not None:
        lines.append(f"  application: {run.app.ending() or 'running'}")
    if not isinstance(failure, a11y.StepFailed):
        lines.append("  (an error of the suite itself, not a finding about the application)")
        lines.append(indent(traceback.format_exc()))
    elif failure.show_tree and run.app is not None and run.app.running():
        node = failure.node if failure.node is not None else (run.ui.window() if run.ui else None)
        try:
            lines.append("  tree:\n" + indent(a11y.dump(node)))
        except Exception as error:  # the tree is a help here, not the finding
            lines.append(f"  tree: cannot be read ({error})")
    if run.app is not None:
        lines.append("  application output, last lines:\n" + indent(run.app.log_tail() or "(none)"))
    return "\n".join(lines)


def sanitizer_report(run):
    for number in range(1, run.launches + 1):
        path = os.path.join(run.profile.root, f"application-{number}.log")
        with open(path, errors="replace") as log:
            output = log.read()
        if "Sanitizer" in output:
            return output[output.index("==") if "==" in output else 0:][:4000]
    return None


def run_scenario(suite, scenario):
    run = Run(suite, scenario)
    try:
        scenario.body(run, **scenario.values)
        with run.step("the application is still running at the end"):
            if run.app is not None and not run.end_expected:
                run.check_alive()
        run.stop_app()
        found = sanitizer_report(run)
        check(found is None, f"the sanitizers reported:\n{found}")
        return None
    except Exception as failure:  # every failure is reported with its scenario and step
        return report_failure(run, failure)
    finally:
        run.stop_app()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True, help="the reelhold binary")
    parser.add_argument("--site", required=True, help="the reelhold_e2e_site helper")
    parser.add_argument("--texts", required=True, help="app/resources, with en.lproj and vi.lproj")
    parser.add_argument("--only", nargs="*", default=[], help="run the scenarios whose names hold one of these")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    options = parser.parse_args()
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run the suite on a session bus of its own: dbus-run-session -- python3 ...")

    chosen = [s for s in SCENARIOS if not options.only or any(w.lower() in s.name.lower() for w in options.only)]
    # A SIGTERM (a time-out of the runner) still takes everything down with the suite.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failed = []
    started = time.monotonic()
    try:
        suite = Suite(options)
    except session.SetupError as error:
        print(f"the suite cannot start: {error}", flush=True)
        return 2
    try:
        suite.start()
        for scenario in chosen:
            began = time.monotonic()
            outcome = run_scenario(suite, scenario)
            took = time.monotonic() - began
            if outcome is None:
                print(f"PASS  {scenario.name} ({took:.1f} s)", flush=True)
            else:
                failed.append(scenario.name)
                print(f"FAIL  {scenario.name} ({took:.1f} s)\n{outcome}\n", flush=True)
    except session.SetupError as error:
        print(f"the suite could not set up its desktop: {error}", flush=True)
        return 2
    finally:
        suite.stop()
        if options.keep:
            print(f"scratch folder kept: {suite.scratch}")
        else:
            shutil.rmtree(suite.scratch, ignore_errors=True)
    for name in failed:
        print(f"failed: {name}")
    print(f"took {time.monotonic() - started:.0f} s")
    print(f"tst_e2e_window: {len(chosen) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
