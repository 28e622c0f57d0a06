#pragma once

#include <QObject>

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
