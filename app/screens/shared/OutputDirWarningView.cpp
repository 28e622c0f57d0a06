/*
 * Shows or hides a warning about the output folder. recheck() reads the setting, runs the check in
 * the background and hands the answer to applyResult(), which drops it when a newer check has been
 * requested and otherwise stores it for showProblem(). Because showProblem() works from the stored
 * answer, a language change can rewrite the texts without another check. Picking a folder just
 * writes the setting; the change signal then leads back to recheck().
 */
#include "OutputDirWarningView.h"

#include "domain/RunInBackground.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChanges.h"
#include "look/IconSet.h"
#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 10;
constexpr int kRowSpacing = 8;
constexpr int kItemSpacing = 6;
constexpr qreal kCornerRadius = 8;
constexpr qreal kFillOpacity = 0.08;

// `setting` is shortened for display here, so callers pass the full path. The system's reason
// appears in the unreachable message alone.
QString problemMessage(const OutputDirProblem &problem, const QString &setting)
{
    const QString folder = OutputDirWarningView::abbreviatedFolder(setting);
    switch (problem.kind) {
    case OutputDirProblem::Kind::unreachable:
        return t(u"outputDir.unreachable", {{u"folder", folder}, {u"reason", problem.reason}});
    case OutputDirProblem::Kind::volumeMissing:
        return t(u"outputDir.volumeMissing", {{u"folder", folder}});
    case OutputDirProblem::Kind::accessDenied:
        return t(u"outputDir.accessDenied", {{u"folder", folder}});
    }
    return {};
}

} // namespace

OutputDirWarningView::Collaborators OutputDirWarningView::Collaborators::platform()
{
    return {
        [](const QString &folder) { return AppSettings::outputDirProblem(folder); },
        [](const QString &folder) {
#ifdef Q_OS_MACOS
            Q_UNUSED(folder);
            // The link opens the privacy page for files and folders as a whole, so the folder
            // plays no part.
            QDesktopServices::openUrl(
                QUrl(u"x-apple.systempreferences:com.apple.preference.security?Privacy_FilesAndFolders"_s));
#else
            // No privacy pane here: the folder's own permissions decide, and the file
            // manager is where the user changes them.
            QDesktopServices::openUrl(QUrl::fromLocalFile(nearestExistingFolder(folder)));
#endif
        },
    };
}

OutputDirWarningView::OutputDirWarningView(QWidget *parent)
    : OutputDirWarningView(SettingsChanges::shared(), Collaborators::platform(), parent)
{
}

OutputDirWarningView::OutputDirWarningView(SettingsChanges &settings, Collaborators collaborators, QWidget *parent)
    : QWidget(parent)
    , m_collaborators(std::move(collaborators))
{
    // Comes before the connections, because showProblem() writes to the labels and buttons made
    // here.
    buildLayout();
    // An explicit hide also keeps the panel hidden when its parent is shown, until a check finds a
    // problem.
    setVisible(false);

    connect(&settings, &SettingsChanges::written, this, &OutputDirWarningView::settingWritten);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            recheck();
    });
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this,
            &OutputDirWarningView::showProblem);
    // Once the screen holding the panel is up, not in the middle of building it.
    QMetaObject::invokeMethod(this, &OutputDirWarningView::recheck, Qt::QueuedConnection);
}

void OutputDirWarningView::buildLayout()
{
    setAccessibleName(u"outputDirWarning"_s);
    m_icon = new QLabel;
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->setFont(SemanticFonts::caption(font()));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *messageRow = new QHBoxLayout;
    messageRow->setSpacing(kItemSpacing);
    messageRow->addWidget(m_icon, 0, Qt::AlignTop);
    messageRow->addWidget(m_message, 1);

    m_access = new QPushButton;
    m_chooseFolder = new QPushButton;
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(kItemSpacing);
    buttonRow->addWidget(m_access);
    buttonRow->addWidget(m_chooseFolder);
    buttonRow->addStretch(1);
    for (QPushButton *button : {m_access, m_chooseFolder}) {
        button->setFont(SemanticFonts::caption(font()));
        // Inside a dialog a push button is auto-default, and Return pressed elsewhere could then
        // activate it.
        button->setAutoDefault(false);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kRowSpacing);
    column->addLayout(messageRow);
    column->addLayout(buttonRow);

    connect(m_chooseFolder, &QPushButton::clicked, this, &OutputDirWarningView::chooseFolder);
    connect(m_access, &QPushButton::clicked, this, &OutputDirWarningView::openAccessSettings);
    // Needs both labels: the icon's size is measured from the message's font.
    refreshColours();
}

void OutputDirWarningView::recheck()
{
    const QString setting = AppSettings::outputDir();
    // The number and the setting travel with the check, so its answer can be matched to the
    // request. If check 1 is slow and check 2 starts, m_requested is 2 and the answer carrying 1
    // is dropped.
    const quint64 generation = ++m_requested;
    m_requestedSetting = setting;
    // The task captures copies of the check function and the setting instead of `this`, so the
    // panel may be destroyed while it runs. The continuation has the panel as context: it runs on
    // the panel's thread and is dropped if the panel is gone.
    runInBackground<std::optional<OutputDirProblem>>([check = m_collaborators.check, setting] {
        // An empty setting is resolved inside the task, so ensureOutputDir() runs off the GUI
        // thread too.
        return check(setting.isEmpty() ? AppSettings::ensureOutputDir() : setting);
    }).then(this, [this, generation, setting](const std::optional<OutputDirProblem> &problem) {
        applyResult(generation, setting, problem);
    });
}

void OutputDirWarningView::settingWritten(const QString &key)
{
    // Compares with the newest requested setting, not the last answered one, so writing the same
    // value again during a check does not start a second one.
    if (key == Settings::outputDir.key && AppSettings::outputDir() != m_requestedSetting)
        recheck();
}

void OutputDirWarningView::applyResult(quint64 generation, const QString &setting,
                                       const std::optional<OutputDirProblem> &problem)
{
    if (generation != m_requested)
        return; // a newer check is under way; its answer is the one that counts
    m_problem = problem;
    m_checkedSetting = setting;
    showProblem();
    // A dropped answer returns above without this signal, so overlapping checks can emit fewer
    // signals than there were calls to recheck().
    Q_EMIT checkFinished();
}

void OutputDirWarningView::showProblem()
{
    if (!m_problem) {
        setVisible(false);
        return;
    }
    const QString message = problemMessage(*m_problem, m_checkedSetting);
    m_message->setText(message);
    m_message->setAccessibleName(message);
    m_chooseFolder->setText(t(u"outputDir.chooseFolder"));
    m_chooseFolder->setAccessibleName(m_chooseFolder->text());
#ifdef Q_OS_MACOS
    m_access->setText(t(u"outputDir.openSystemSettings"));
#else
    m_access->setText(t(u"outputDir.openInFileManager"));
    m_access->setToolTip(t(u"outputDir.openInFileManagerHint"));
    m_access->setAccessibleDescription(m_access->toolTip());
#endif
    m_access->setAccessibleName(m_access->text());
    // The other kinds are not about permission, so they leave choosing another folder as the one
    // button.
    m_access->setVisible(m_problem->kind == OutputDirProblem::Kind::accessDenied);
    setVisible(true);
}

void OutputDirWarningView::chooseFolder()
{
    // With the panel as context, an answer that comes after the panel is destroyed changes no
    // setting.
    pickOutputDir(AppSettings::outputDir(), this).then(this, [](const std::optional<QString> &folder) {
        if (folder)
            AppSettings::setOutputDir(*folder); // the change starts a new check
    });
}

void OutputDirWarningView::openAccessSettings()
{
    // Uses the setting the shown message is about, which can differ from the current one while a
    // newer check is running.
    const QString setting = m_checkedSetting;
    m_collaborators.openAccessSettings(setting.isEmpty() ? AppSettings::downloadsFolder() : setting);
}

QFuture<std::optional<QString>> OutputDirWarningView::pickOutputDir(const QString &currentPath, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Qt's own chooser speaks the interface language; the desktop's follows the system.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!currentPath.isEmpty())
        dialog->setDirectory(currentPath);

    // QPromise cannot be copied, so the lambda shares it by pointer and keeps it alive after this
    // function returns. If the dialog is destroyed without finishing, the last reference goes with
    // it and the future is cancelled.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
        const QStringList chosen = dialog->selectedFiles();
        std::optional<QString> folder;
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            folder = chosen.first();
        // Cancelling also adds a result, an empty optional, so a finished chooser always gives its
        // future one value to read.
        promise->addResult(folder);
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

QString OutputDirWarningView::abbreviatedFolder(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return u"~"_s;
    // The added slash makes the match end at a folder boundary: with a home of /home/me,
    // /home/me/Videos becomes ~/Videos, while /home/me2 stays as it is.
    if (home != u"/"_s && path.startsWith(home + u'/'))
        return u'~' + path.sliced(home.size());
    return path;
}

QString OutputDirWarningView::nearestExistingFolder(const QString &path)
{
    // A relative path is resolved against the current directory first, so that climbing has real
    // parents to go through.
    QString candidate = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // If only /mnt exists, /mnt/disk/new is tried, then /mnt/disk, and /mnt is returned. The test
    // is for a folder, so a file in the path is climbed past as well.
    while (!QFileInfo(candidate).isDir() && candidate != u"/"_s)
        candidate = QFileInfo(candidate).path();
    return candidate;
}

void OutputDirWarningView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is read at each paint, so the fill follows the palette by itself. The icon is a
    // ready-made pixmap and has to be rebuilt in changeEvent().
    QColor fill = SemanticColors::warning(palette());
    fill.setAlphaF(kFillOpacity);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(box, fill);
}

void OutputDirWarningView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
}

void OutputDirWarningView::refreshColours()
{
    // One text line high, so the icon sits level with the first line of a wrapped message.
    const int size = QFontMetrics(m_message->font()).height();
    m_icon->setPixmap(IconSet::pixmap(u"exclamationmark.triangle.fill"_s, SemanticColors::warning(palette()), size,
                                      devicePixelRatioF()));
}
