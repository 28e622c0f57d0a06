/*
 * Builds a private X desktop out of child processes and reads its state by running X command-line
 * tools and parsing what they print. The constructor starts the server first, because the display
 * number it prints goes into m_display, and environment() passes that on to every process started
 * later. A failed start is left in m_error rather than thrown, so callers check isReady() before
 * anything else. The queries keep no cache: each one runs its tool afresh through run().
 */
#include "DesktopSession.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStartTimeoutMs = 10000;

// One line of `xwininfo -root -tree`: indentation, id, then the class in parentheses and the
// size, e.g. `     0x600006 "Reelhold": ("reelhold" "Reelhold")  960x620+1+20  +159+97`.
const QRegularExpression &windowLine()
{
    // Captures are 1 indentation, 2 id, 3 and 4 the class pair, 5 and 6 width and height. The pair
    // is optional so that a window without a class, printed as `()`, still matches and takes its
    // place in the tree.
    static const QRegularExpression pattern(
        uR"re(^(\s*)(0x[0-9a-f]+) .*\((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)[+-])re"_s);
    return pattern;
}

} // namespace

DesktopSession::DesktopSession()
{
    // -displayfd makes the server pick a free display and print its number when it is ready.
    m_server = startProcess(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                        u"-nolisten"_s, u"tcp"_s});
    if (!m_server->waitForReadyRead(kStartTimeoutMs)) {
        m_error = u"Xvfb did not start: "_s + m_server->errorString();
        return;
    }
    // A server that prints "99" and a newline gives ":99".
    m_display = u":"_s + QString::fromLatin1(m_server->readLine().trimmed());

    m_windowManager = startProcess(u"openbox"_s, {});
    // The window manager is up once it has claimed the screen.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // run() answers an empty string when xprop fails, which simply counts as not ready yet.
    while (!run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s)) {
        if (deadline.hasExpired()) {
            m_error = u"openbox did not start"_s;
            return;
        }
        QThread::msleep(50);
    }
}

DesktopSession::~DesktopSession()
{
    // Reverse order of starting: the clients go before the server they are connected to.
    end(m_tray);
    end(m_windowManager);
    end(m_server);
}

std::unique_ptr<QProcess> DesktopSession::startProcess(const QString &program, const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    // The display is still empty only while the server itself is being started; it then inherits
    // the environment of the test.
    if (!m_display.isEmpty())
        process->setProcessEnvironment(environment());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    return process;
}

void DesktopSession::end(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    // A null pointer makes a second call do nothing, so stopping a tray that never ran is fine.
    process.reset();
}

bool DesktopSession::startTray()
{
    end(m_tray);
    // A dark panel at the top right, sized to its icons, like a typical panel's tray area.
    m_tray = startProcess(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                                        u"request"_s, u"--height"_s, u"24"_s, u"--transparent"_s, u"false"_s,
                                        u"--tint"_s, u"0x202020"_s});
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // xdotool prints one window id per line, so a newline means at least one trayer window exists.
    while (!run(u"xdotool"_s, {u"search"_s, u"--class"_s, u"trayer"_s}).contains(u'\n')) {
        if (deadline.hasExpired() || m_tray->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return true;
}

void DesktopSession::stopTray()
{
    end(m_tray);
}

QProcessEnvironment DesktopSession::environment(QProcessEnvironment base) const
{
    base.insert(u"DISPLAY"_s, m_display);
    base.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // Otherwise a program could find the Wayland session the test was started from.
    base.remove(u"WAYLAND_DISPLAY"_s);
    return base;
}

QString DesktopSession::run(const QString &program, const QStringList &arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // Also false when the program could not be started. The exit code is not looked at, so callers
    // judge by the text alone.
    if (!tool.waitForFinished(kStartTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QList<DesktopSession::Window> DesktopSession::windowsOf(const QString &windowClass) const
{
    QList<Window> found;
    // The open ancestors of the current line: their indentation and whether one is the panel.
    QList<std::pair<qsizetype, bool>> ancestors;
    const QStringList lines = run(u"xwininfo"_s, {u"-root"_s, u"-tree"_s}).split(u'\n');
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = windowLine().match(line);
        if (!match.hasMatch())
            continue;
        const qsizetype indent = match.capturedLength(1);
        // Drops siblings and their subtrees: with 5 and 8 open, a line indented by 5 removes both,
        // while one indented by 11 keeps both as its ancestors.
        while (!ancestors.isEmpty() && ancestors.last().first >= indent)
            ancestors.removeLast();
        const bool inPanel = std::any_of(ancestors.cbegin(), ancestors.cend(),
                                         [](const auto &ancestor) { return ancestor.second; });
        const bool isPanel = match.captured(3) == u"panel" && match.captured(4) == u"trayer";
        // Added only after inPanel is worked out, so the panel does not count as being inside
        // itself.
        ancestors.append({indent, isPanel});
        if (match.captured(4) == windowClass)
            found.append({match.captured(2), QSize(match.captured(5).toInt(), match.captured(6).toInt()), inPanel});
    }
    return found;
}

bool DesktopSession::isViewable(const QString &windowId) const
{
    // An unknown id gives no such text and so answers false. A window covered by others is still
    // viewable.
    return run(u"xwininfo"_s, {u"-id"_s, windowId}).contains(u"IsViewable"_s);
}
