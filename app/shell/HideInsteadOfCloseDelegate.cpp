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

bool HideInsteadOfCloseDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    event->ignore();
    static_cast<QWidget *>(watched)->hide();
    return true;
}
