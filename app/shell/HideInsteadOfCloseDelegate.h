#pragma once

#include <QObject>

#include <functional>

// Installed on the main window: its close button hides it instead of closing it, so that its
// screens, their state and the running work stay as they are until the window is shown
// again. The window refers to it without owning it.
class HideInsteadOfCloseDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HideInsteadOfCloseDelegate)

public:
    explicit HideInsteadOfCloseDelegate(QObject *parent = nullptr);

    void install(QWidget *window);
    // What the close button does instead of closing; unset, it hides the window. The window
    // is never closed either way.
    void setCloseHandler(std::function<void()> handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_closeHandler;
};
