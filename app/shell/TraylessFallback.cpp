/*
 * Chooses between hiding, quitting and posting a notice through the supplied callbacks. A close
 * request asks hasWork() and goes on in finishClose() once the future answers; a hidden start runs
 * a single-shot timer that trayChanged() can stop early. The tray may appear during either wait,
 * so finishClose() and trayWaitEnded() ask for it again before acting.
 */
#include "TraylessFallback.h"

#include <QWidget>

TraylessFallback::TraylessFallback(QWidget *window, Collaborators collaborators, std::chrono::milliseconds trayWait,
                                   QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_collaborators(std::move(collaborators))
{
    m_trayWait.setSingleShot(true);
    m_trayWait.setInterval(trayWait);
    connect(&m_trayWait, &QTimer::timeout, this, &TraylessFallback::trayWaitEnded);
}

void TraylessFallback::closeRequested()
{
    if (!m_window)
        return;
    if (m_collaborators.trayReachable()) {
        m_window->hide();
        return;
    }
    // The window stays until the answer is in: quitting then leaves nothing to flash, and
    // the answer normally takes a few milliseconds.
    const quint64 request = ++m_closeRequest;
    // With this as the context, the continuations run on its thread and are dropped once it is
    // destroyed.
    m_collaborators.hasWork()
        .then(this, [this, request](bool hasWork) { finishClose(request, hasWork); })
        .onFailed(this, [this, request] { finishClose(request, true); });
}

void TraylessFallback::finishClose(quint64 request, bool hasWork)
{
    // Pressing close twice makes requests 1 and 2; the answer to 1 finds m_closeRequest at 2 and
    // is dropped.
    if (request != m_closeRequest || !m_window)
        return;
    if (m_collaborators.trayReachable()) {
        m_window->hide();
        return;
    }
    if (!hasWork) {
        m_collaborators.quit();
        return;
    }
    m_window->hide();
    // The window may have been shown again or destroyed while the notice was pending; then it is
    // left alone.
    m_collaborators.postNotice().then(this, [this](bool shown) {
        if (!shown && m_window && !m_window->isVisible())
            m_window->showMinimized();
    });
}

void TraylessFallback::startHidden()
{
    if (m_collaborators.trayReachable())
        return;
    m_trayWait.start();
}

void TraylessFallback::trayChanged()
{
    if (m_trayWait.isActive() && m_collaborators.trayReachable())
        m_trayWait.stop();
}

void TraylessFallback::trayWaitEnded()
{
    // Shown meanwhile (launched again, a notification clicked): nothing to point the way to.
    if (m_collaborators.trayReachable() || (m_window && m_window->isVisible()))
        return;
    m_collaborators.postNotice().then(this, [this](bool shown) {
        if (!shown)
            m_collaborators.showWindow();
    });
}
