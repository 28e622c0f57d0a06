/*
 * Keeps one text line per tool in step with the latest result of checking it. recheck() forgets
 * the old result, shows the waiting text and starts an asynchronous check, whose answer is stored,
 * drawn by show() and then announced through checked(). show() derives text and colour afresh from
 * m_statuses, so a change of language or palette only has to call it again. m_checks numbers the
 * checks of each tool, so a late answer cannot overwrite a newer one.
 */
#include "ToolHealthView.h"

#include "domain/ToolHealth.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order here is the order of the lines from top to bottom. A tool left out gets no label,
// which show() needs.
constexpr ToolStatus::Tool kTools[] = {ToolStatus::Tool::ytdlp, ToolStatus::Tool::ffmpeg, ToolStatus::Tool::aria2c};

bool isTrouble(const ToolStatus &status)
{
    return status.state != ToolStatus::State::found;
}

} // namespace

ToolHealthView::ToolHealthView(Tools tools, bool showAria2c, QWidget *parent)
    : QWidget(parent)
    , m_tools(std::move(tools))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const ToolStatus::Tool tool : kTools) {
        auto *line = new QLabel;
        line->setObjectName(u"health."_s + ToolHealth::executableName(tool));
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setFont(SemanticFonts::caption(line->font()));
        column->addWidget(line);
        // Stored before recheck(), which calls show() at once and needs to find the label.
        m_lines.insert(tool, line);
        recheck(tool);
    }
    setAria2cShown(showAria2c);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, [this] {
        for (const ToolStatus::Tool tool : kTools)
            show(tool);
    });
}

std::optional<ToolStatus> ToolHealthView::status(ToolStatus::Tool tool) const
{
    if (const auto found = m_statuses.constFind(tool); found != m_statuses.cend())
        return *found;
    return std::nullopt;
}

std::optional<QString> ToolHealthView::pathOf(ToolStatus::Tool tool) const
{
    switch (tool) {
    case ToolStatus::Tool::ytdlp:
        return m_tools.ytdlpPath;
    case ToolStatus::Tool::ffmpeg:
        return m_tools.ffmpegPath;
    case ToolStatus::Tool::aria2c:
        return std::nullopt; // yt-dlp finds it on the search path
    }
    return std::nullopt;
}

void ToolHealthView::recheck(ToolStatus::Tool tool)
{
    // A tool's first check is number 1. If a second starts before it answers, the counter reads 2,
    // so the answer carrying 1 is dropped and the one carrying 2 is kept.
    const quint64 check = ++m_checks[tool];
    m_statuses.remove(tool);
    show(tool);
    ToolHealth::check(tool, pathOf(tool), this).then(this, [this, tool, check](const ToolStatus &status) {
        if (check != m_checks.value(tool))
            return; // a newer check of the same tool is under way
        // Stored before the redraw and the signal: show() reads it back through status(), and so
        // can a receiver of checked().
        m_statuses.insert(tool, status);
        show(tool);
        Q_EMIT checked(tool);
    });
}

void ToolHealthView::setAria2cShown(bool shown)
{
    QLabel *line = m_lines.value(ToolStatus::Tool::aria2c);
    // isHidden() reads the line's own flag, not whether it is on screen, so a line already
    // switched on is not checked again while its window is closed.
    if (shown && line->isHidden())
        recheck(ToolStatus::Tool::aria2c); // it may have been installed since
    line->setVisible(shown);
}

void ToolHealthView::show(ToolStatus::Tool tool)
{
    QLabel *line = m_lines.value(tool);
    line->setText(lineText(tool));
    line->setAccessibleName(line->text());
    const std::optional<ToolStatus> known = status(tool);
    // Until an answer is known the line keeps the secondary colour, since no trouble is
    // established yet.
    SemanticColors::setTextColour(line, known && isTrouble(*known) ? SemanticColors::warning(palette())
                                                                   : SemanticColors::secondary(palette()));
}

void ToolHealthView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (const ToolStatus::Tool tool : kTools)
            show(tool);
    }
}

QString ToolHealthView::lineText(ToolStatus::Tool tool) const
{
    const std::optional<ToolStatus> known = status(tool);
    if (!known)
        return t(u"settings.health.checking", {{u"tool", ToolHealth::executableName(tool)}});
    const QString command = known->installCommand.value_or(
        t(u"settings.health.packageFallback", {{u"package", ToolHealth::packageName(tool)}}));
    const std::initializer_list<Localization::Argument> arguments {
        {u"version", known->version}, {u"problem", known->problem}, {u"command", command}};
    using State = ToolStatus::State;
    switch (tool) {
    case ToolStatus::Tool::ytdlp:
        if (known->state == State::found) {
            // Both paths are made absolute first, so a relative and an absolute spelling of the
            // same file match. Symbolic links are not resolved: a link elsewhere that leads to the
            // own copy counts as the system's.
            const bool own = QFileInfo(known->path).absoluteFilePath() == QFileInfo(m_tools.ownYtdlpPath).absoluteFilePath();
            // The version is on the row above: this line only says which copy runs.
            return own ? t(u"settings.health.ytdlpOwnCopy") : t(u"settings.health.ytdlpSystemCopy");
        }
        return known->state == State::missing ? t(u"settings.health.ytdlpMissing", arguments)
                                              : t(u"settings.health.ytdlpBroken", arguments);
    case ToolStatus::Tool::ffmpeg:
        if (known->state == State::found)
            return t(u"settings.health.ffmpegFound", arguments);
        return known->state == State::missing ? t(u"settings.health.ffmpegMissing", arguments)
                                              : t(u"settings.health.ffmpegBroken", arguments);
    case ToolStatus::Tool::aria2c:
        if (known->state == State::found)
            return t(u"settings.health.aria2cFound", arguments);
        return known->state == State::missing ? t(u"settings.health.aria2cMissing", arguments)
                                              : t(u"settings.health.aria2cBroken", arguments);
    }
    // Reached by a tool without a case above, whose line stays empty.
    return {};
}
