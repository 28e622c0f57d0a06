#pragma once

#include "domain/ToolStatus.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// One line per tool the downloads use: yt-dlp (its version, and whether it is the
// application's own updated copy or the system's), ffmpeg, and aria2c while "use aria2c" is
// on. A missing or broken tool gets an orange line that says what fails without it and how to
// install it here. The checks run when the view is made, off the GUI thread.
class ToolHealthView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolHealthView)

public:
    struct Tools
    {
        QString ytdlpPath;
        QString ownYtdlpPath; // the application's own updated copy
        std::optional<QString> ffmpegPath;
    };

    ToolHealthView(Tools tools, bool showAria2c, QWidget *parent = nullptr);

    // Checks the tool again (after an update, or when aria2c is switched on).
    void recheck(ToolStatus::Tool tool);
    void setAria2cShown(bool shown);

    QLabel *line(ToolStatus::Tool tool) const { return m_lines.value(tool); }
    std::optional<ToolStatus> status(ToolStatus::Tool tool) const;

Q_SIGNALS:
    void checked(ToolStatus::Tool tool);

protected:
    void changeEvent(QEvent *event) override;

private:
    void show(ToolStatus::Tool tool);
    QString lineText(ToolStatus::Tool tool) const;
    std::optional<QString> pathOf(ToolStatus::Tool tool) const;

    Tools m_tools;
    QHash<ToolStatus::Tool, QLabel *> m_lines;
    QHash<ToolStatus::Tool, ToolStatus> m_statuses;
    QHash<ToolStatus::Tool, quint64> m_checks;
};
