/*
 * Filters the events of the window it is installed on and answers a close request by running the
 * handler or hiding the window.
 */
#include "HideInsteadOfCloseDelegate.h"

#include <QCloseEvent>
#include <QWidget>

HideInsteadOfCloseDelegate::HideInsteadOfCloseDelegate(QObject *parent)
    : QObject(parent)
{
}

void HideInsteadOfCloseDelegate::install(QWidget *window)
{
    window->installEventFilter(this);
}

void HideInsteadOfCloseDelegate::setCloseHandler(std::function<void()> handler)
{
    m_closeHandler = std::move(handler);
}

bool HideInsteadOfCloseDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    // Ignoring the event reports the close as refused; returning true below keeps it from the
    // window's own handling.
    event->ignore();
    if (m_closeHandler)
        m_closeHandler();
    else
        static_cast<QWidget *>(watched)->hide();
    return true;
}
