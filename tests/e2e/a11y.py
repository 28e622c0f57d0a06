# What an assistive technology does with the application: finds controls by role and name in
# the AT-SPI tree and acts on them only through AT-SPI (Action, EditableText, Selection and
# synthesised key presses). No mouse, no widget internals: what fails here fails for a screen
# reader or a voice-control user too.

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

DEFAULT_TIMEOUT = 15
POLL = 0.1


class StepFailed(AssertionError):
    """A step did not see what it waited for. `node` is the part of the tree to show."""

    def __init__(self, message, node=None, show_tree=True):
        super().__init__(message)
        self.node = node
        self.show_tree = show_tree


class ApplicationDied(StepFailed):
    pass


# Called on every poll; raises ApplicationDied when the application under test has ended, so
# a crash fails the step at once instead of as a time-out.
_guards = []


def guard(check):
    _guards.clear()
    if check:
        _guards.append(check)


def _check_guards():
    for check in _guards:
        check()


def init():
    Atspi.init()


# Reading the tree. The application can drop an object between two calls (a row that went
# away); such a read answers a default instead of failing the walk.

def _read(call, default):
    try:
        return call()
    except GLib.Error:
        return default


def role(node):
    return _read(node.get_role_name, "?")


def name(node):
    return _read(node.get_name, "") or ""


def description(node):
    return _read(node.get_description, "") or ""


def states(node):
    state_set = _read(node.get_state_set, None)
    if state_set is None:
        return set()
    return {Atspi.StateType(state).value_nick for state in state_set.get_states()}


def interfaces(node):
    return set(_read(node.get_interfaces, []) or [])


def actions(node):
    if "Action" not in interfaces(node):
        return []
    count = _read(node.get_n_actions, 0)
    return [_read(lambda i=i: node.get_action_name(i), "") for i in range(count)]


def text(node):
    if "Text" not in interfaces(node):
        return None
    return _read(lambda: node.get_text(0, -1), None)


def children(node):
    count = _read(node.get_child_count, 0)
    found = []
    for index in range(count):
        child = _read(lambda index=index: node.get_child_at_index(index), None)
        if child is not None:
            found.append(child)
    return found


def showing(node):
    return "showing" in states(node)


def walk(root, only_showing=True):
    """The nodes under root, depth first; hidden parts of the tree are left out."""
    pending = [root]
    while pending:
        node = pending.pop()
        yield node
        kids = children(node)
        if only_showing:
            kids = [kid for kid in kids if showing(kid)]
        pending.extend(reversed(kids))


def describe(node):
    parts = [f"[{role(node)}] {name(node)!r}"]
    about = description(node)
    if about:
        parts.append(f"desc={about!r}")
    value = text(node)
    if value and value != name(node) and role(node) not in ("label", "static"):
        parts.append(f"text={value[:80]!r}")
    shown = sorted(states(node) & {"checked", "pressed", "selected", "focused", "editable", "enabled",
                                   "sensitive", "selectable", "checkable"})
    if shown:
        parts.append("{" + ",".join(shown) + "}")
    names = actions(node)
    if names:
        parts.append("actions=" + ",".join(names))
    extra = sorted(interfaces(node) & {"EditableText", "Selection", "Value"})
    if extra:
        parts.append("+" + "+".join(extra))
    return " ".join(parts)


def dump(root, limit=400):
    """The showing subtree of root, one node a line, for a failure message."""
    if root is None:
        return "(nothing to show)"
    lines = []

    def visit(node, depth):
        if len(lines) >= limit:
            return
        lines.append("  " * depth + describe(node))
        for kid in children(node):
            if showing(kid):
                visit(kid, depth + 1)

    visit(root, 0)
    if len(lines) >= limit:
        lines.append(f"... (cut at {limit} lines)")
    return "\n".join(lines)


# Waiting. Everything the application does happens at its own pace (yt-dlp runs, the bridge
# answers from the GUI thread), so every look is a wait with a deadline.

def wait_until(condition, what, timeout=DEFAULT_TIMEOUT, node=None, poll=POLL):
    """Polls condition() until it answers something true and returns that; on time-out
    fails saying what it waited for (`what`, or what(), to tell the state at that moment)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        _check_guards()
        try:
            last = condition()
        except GLib.Error as error:
            last = f"AT-SPI error: {error.message}"
        else:
            if last:
                return last
        if time.monotonic() > deadline:
            seen = f"; last seen: {last}" if isinstance(last, str) and last else ""
            raise StepFailed(f"waited {timeout} s for {what() if callable(what) else what}{seen}", node)
        time.sleep(poll)


def _matches(value, wanted):
    if wanted is None:
        return True
    if callable(wanted):
        return bool(wanted(value))
    return value == wanted


def find_all(root, roles, wanted_name=None, only_showing=True):
    roles = {roles} if isinstance(roles, str) else set(roles)
    return [node for node in walk(root, only_showing)
            if role(node) in roles and _matches(name(node), wanted_name)]


def find(root, roles, wanted_name=None, timeout=DEFAULT_TIMEOUT, only_showing=True):
    """The one showing control of that role and name under root, waited for."""
    def single():
        found = find_all(root, roles, wanted_name, only_showing)
        return found[0] if len(found) == 1 else None

    label = f"one {roles if isinstance(roles, str) else '/'.join(sorted(roles))}"
    if wanted_name is not None:
        label += f" named {wanted_name!r}" if isinstance(wanted_name, str) else " of the expected name"
    node = _wait_or_none(single, timeout)
    if node is None:
        count = len(find_all(root, roles, wanted_name, only_showing))
        raise StepFailed(f"{label} was not found (matching: {count})", root)
    return node


def absent(root, roles, wanted_name=None, timeout=DEFAULT_TIMEOUT):
    wait_until(lambda: not find_all(root, roles, wanted_name),
               f"no showing {roles} named {wanted_name!r}", timeout, root)


def _wait_or_none(condition, timeout):
    try:
        return wait_until(condition, "", timeout)
    except StepFailed as failure:
        if isinstance(failure, ApplicationDied):
            raise
        return None


# Acting.

_PRESS_ACTIONS = ("press", "click", "activate", "jump")
_TOGGLE_ACTIONS = ("toggle", "press", "click", "activate")


def _do(node, preferred, verb):
    wait_until(lambda: {"enabled", "sensitive"} & states(node) and showing(node),
               f"{describe(node)} to be enabled and showing, to be {verb}", node=node.get_parent())
    names = actions(node)
    for wanted in preferred:
        for index, action in enumerate(names):
            if action.lower() == wanted:
                if not node.do_action(index):
                    raise StepFailed(f"the {action!r} action of {describe(node)} answered false", node)
                return
    raise StepFailed(f"{describe(node)} has no action to be {verb} with (has: {names})", node)


def press(node):
    _do(node, _PRESS_ACTIONS, "pressed")


def checked(node):
    return bool({"checked", "pressed"} & states(node))


def toggle(node, on):
    """Sets a check box, switch or choice to on or off and waits until it shows that."""
    if checked(node) == on:
        return
    _do(node, _TOGGLE_ACTIONS, "toggled")
    wait_until(lambda: checked(node) == on, f"{describe(node)} to be {'on' if on else 'off'}",
               node=node)


def set_text(node, value):
    """Replaces the whole text of an editable field, as dictation or a paste does."""
    if "EditableText" not in interfaces(node):
        raise StepFailed(f"{describe(node)} has no EditableText interface", node)
    if not node.set_text_contents(value):
        raise StepFailed(f"{describe(node)} refused the text {value!r}", node)
    wait_until(lambda: text(node) == value, f"{describe(node)} to hold {value!r}", node=node)


def focus(node):
    if "Component" not in interfaces(node) or not node.grab_focus():
        raise StepFailed(f"{describe(node)} cannot take the keyboard focus", node)
    wait_until(lambda: "focused" in states(node), f"{describe(node)} to have the focus", node=node)


def selected(item):
    return "selected" in states(item)


def select(item, wait=True):
    """Selects a list item: through its list's Selection interface where the toolkit offers
    one, else through the item's own action, which is how Qt 6.4 (whose bridge has no
    Selection interface at all) lets assistive technology select."""
    container = item.get_parent()
    if selected(item):
        return  # a second toggle would take the selection away
    index = item.get_index_in_parent()
    if "Selection" in interfaces(container):
        if not container.select_child(index):
            raise StepFailed(f"{describe(container)} refused to select {describe(item)}", container)
    else:
        _do(item, ("select", "toggle", "activate", "press", "click"), "selected")
    if wait:
        wait_until(lambda: selected(item), f"{describe(item)} to be selected", node=container)


# Keys, synthesised by the registry as from the keyboard, to whatever has the focus.

_KEYSYMS = {"Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "space": 0x20, "Up": 0xFF52, "Down": 0xFF54}
_MODIFIERS = {"ctrl": Atspi.ModifierType.CONTROL, "shift": Atspi.ModifierType.SHIFT,
              "alt": Atspi.ModifierType.ALT}


def key(combination):
    """A key press like "Return", "Escape", "Tab" or "ctrl+q"."""
    *held, last = combination.split("+")
    keysym = _KEYSYMS.get(last) or ord(last)
    mask = 0
    for modifier in held:
        mask |= 1 << int(_MODIFIERS[modifier])
    if mask:
        Atspi.generate_keyboard_event(mask, None, Atspi.KeySynthType.LOCKMODIFIERS)
    try:
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    finally:
        if mask:
            Atspi.generate_keyboard_event(mask, None, Atspi.KeySynthType.UNLOCKMODIFIERS)


# The application.

def application(pid, timeout=30):
    """The application's root in the tree, once its bridge has registered."""
    def registered():
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if _read(app.get_process_id, -1) == pid:
                return app
        return None

    app = wait_until(registered, f"the application (pid {pid}) on the accessibility bus", timeout)
    # Every look asks the application: a cached name or state could be stale.
    app.set_cache_mask(Atspi.Cache.NONE)
    return app


def windows(app):
    return [window for window in children(app) if showing(window)]
