# The application's screens as a screen-reader user meets them: the sidebar's sections, Home's
# link field and card, the rows of the Queue and the Library, and the confirmations. Every
# control is looked up by its role and its English text from the application's own tables.

import a11y

# Rows of the Queue and the Library: list items, or the cells a table view reports.
ROW = ("list item", "table cell")
# A two-state control that is no push button.
TOGGLE = ("check box", "toggle button")
FETCH_TIMEOUT = 60
DOWNLOAD_TIMEOUT = 120


def starting(prefix):
    return lambda name: name.startswith(prefix)


class Screens:
    def __init__(self, app, texts):
        self.app = app
        self.t = texts
        self.root = a11y.application(app.pid)
        self._window = None

    def window(self):
        if self._window is None:
            self._window = a11y.find(self.root, "frame", self.t("app.name"), timeout=30)
        return self._window

    # Sections. What each shows once it is on screen; any role, so that a control of the
    # wrong kind is reported by the step that uses it, with the tree.

    def _shown(self, section):
        window = self.window()
        t = self.t

        def named(text):
            return any(a11y.name(node) == text for node in a11y.walk(window))

        return {
            "home": lambda: named(t("home.batchMode")),
            "queue": lambda: named(t("queue.empty")) or bool(a11y.find_all(
                window, ("list", "table"), t("nav.queue"))),
            "library": lambda: named(t("library.tabDownloads")) and named(t("library.tabRecent")),
            "watch": lambda: named(t("watch.urlPlaceholder")),
            "settings": lambda: named(t("settings.language")),
        }[section]

    def sidebar_item(self, section):
        return a11y.find(self.window(), "list item", self.t(f"nav.{section}"))

    def go(self, section):
        a11y.select(self.sidebar_item(section))
        self.wait_shown(section)

    def wait_shown(self, section, timeout=a11y.DEFAULT_TIMEOUT):
        item = self.sidebar_item(section)
        shown = self._shown(section)
        a11y.wait_until(lambda: a11y.selected(item) and shown(), f"the {section} screen to be shown",
                        timeout, self.window())

    # Home.

    def link_field(self):
        return a11y.find(self.window(), "text", self.t("home.urlPlaceholder"))

    def fetch(self, link, how="button"):
        """Puts a link in the field and asks for its details: with the Get Info button, with
        Enter in the field, or with Tab to the button and Space."""
        window = self.window()
        field = self.link_field()
        a11y.set_text(field, link)
        # Get Info is enabled once the application has taken a link from the field.
        fetch = a11y.find(window, "push button", self.t("home.fetchInfo"))
        a11y.wait_until(lambda: "enabled" in a11y.states(fetch),
                        "Get Info to be enabled by the link put in the field", node=window)
        if how == "button":
            a11y.press(fetch)
        elif how == "enter":
            a11y.focus(field)
            a11y.key("Return")
        elif how == "tab":
            a11y.focus(field)
            a11y.key("Tab")
            a11y.wait_until(lambda: "focused" in a11y.states(fetch),
                            "Tab from the link field to reach Get Info", node=window)
            a11y.key("space")
        else:
            raise ValueError(how)

    def card(self, title):
        """The fetched video's card, waited for: its title and its Download button."""
        window = self.window()
        a11y.find(window, "label", title, timeout=FETCH_TIMEOUT)
        return a11y.find(window, "push button", self.t("home.download"))

    def message(self, prefix):
        """Home's error line, starting with `prefix`."""
        return a11y.find(self.window(), "label", starting(prefix), timeout=FETCH_TIMEOUT)

    def choose_format(self, table_key, row_prefix):
        table = a11y.find(self.window(), "list", self.t(table_key))
        row = a11y.find(table, "list item", starting(row_prefix))
        a11y.select(row)
        return row

    def download(self):
        a11y.press(a11y.find(self.window(), "push button", self.t("home.download")))

    # Rows of the Queue and the Library.

    def queue_list(self):
        """The Queue's list, also while another screen is shown."""
        return a11y.find(self.window(), ("list", "table"), self.t("nav.queue"), only_showing=False)

    def queue_row(self, title, timeout=a11y.DEFAULT_TIMEOUT):
        return a11y.find(self.window(), ROW, starting(f"{title}, "), timeout=timeout)

    def library_rows(self, name, count=1, timeout=DOWNLOAD_TIMEOUT):
        """Waits for `count` rows named `name` in the Library. The application may take the
        user to the Queue meanwhile (it does when a download starts); this goes back."""
        window = self.window()
        library = self.sidebar_item("library")

        def rows():
            if not a11y.selected(library):
                a11y.select(library, wait=False)  # looked at on the next round
                return None
            found = a11y.find_all(window, ROW, name)
            return found if len(found) == count else None

        return a11y.wait_until(rows, f"{count} row(s) named {name!r} in the Library", timeout, window)

    def library_row(self, title, status_key, timeout=DOWNLOAD_TIMEOUT):
        return self.library_rows(f"{title}, {self.t(status_key)}", 1, timeout)[0]

    def row_button(self, row, text_key):
        """A button of a row, which a sighted user sees painted on it."""
        return a11y.find(row, "push button", self.t(text_key))

    def tab(self, text_key):
        return a11y.find(self.window(), "page tab", self.t(text_key))

    # Windows of their own.

    def dialog(self, text):
        """The application's window that says `text` (a confirmation)."""
        def holding():
            for window in a11y.windows(self.root):
                if a11y.role(window) != "frame" and a11y.find_all(window, "label", text):
                    return window
            return None

        return a11y.wait_until(holding, f"a window saying {text!r}", node=self.root)

    def dialog_closed(self, text):
        a11y.wait_until(lambda: not any(a11y.find_all(window, "label", text)
                                        for window in a11y.windows(self.root)),
                        f"the window saying {text!r} to close", node=self.root)
