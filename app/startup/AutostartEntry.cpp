/*
 * Builds, writes, removes and reads back the desktop entry that starts the program at login.
 * isEnabled() and setEnabled() copy what they need into a task for the one-thread pool, so a query
 * asked after a change sees that change. Writing goes from contents() through execValue() and
 * escapedValue() into a QSaveFile; reading ends in startsAtLogin(), which works on the text alone.
 * Nothing is cached: a query opens the file again.
 */
#include "AutostartEntry.h"

#include "i18n/Localization.h"
#include "identity/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString kProgram = u"reelhold"_s;

std::runtime_error fileError(const QString &path, const QString &reason)
{
    return std::runtime_error((path + u": "_s + reason).toStdString());
}

// A string value of a desktop entry: backslash and the line-breaking characters escaped.
QString escapedValue(const QString &value)
{
    QString escaped;
    // One pass over the input, so the backslashes added here are not escaped again. A line break
    // becomes a backslash and a letter, so a value cannot end its line early and begin another
    // key.
    for (const QChar character : value) {
        if (character == u'\\')
            escaped += u"\\\\"_s;
        else if (character == u'\n')
            escaped += u"\\n"_s;
        else if (character == u'\r')
            escaped += u"\\r"_s;
        else if (character == u'\t')
            escaped += u"\\t"_s;
        else
            escaped += character;
    }
    return escaped;
}

} // namespace

AutostartEntry::AutostartEntry(QString path, QString executable, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_executable(std::move(executable))
{
    m_pool.setMaxThreadCount(1);
}

AutostartEntry::~AutostartEntry()
{
    m_pool.waitForDone();
}

AutostartEntry &AutostartEntry::shared()
{
    // Never deleted, so the destructor and its wait do not run for this object at exit. The first
    // call must come after the QCoreApplication is made, which applicationFilePath() needs.
    static AutostartEntry *const entry = new AutostartEntry(defaultPath(), QCoreApplication::applicationFilePath());
    return *entry;
}

QString AutostartEntry::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(u"autostart/"_s + ApplicationIdentity::identifier() + u".desktop"_s);
}

QFuture<bool> AutostartEntry::isEnabled()
{
    // The ready future is already finished, so then() queues the task at once. The path is
    // captured by copy; the pool's thread does not touch the members.
    return QtFuture::makeReadyFuture().then(&m_pool, [path = m_path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // A read that yields nothing has no Exec line and so counts as off too.
        return startsAtLogin(file.readAll());
    });
}

QFuture<void> AutostartEntry::setEnabled(bool on)
{
    return QtFuture::makeReadyFuture().then(&m_pool, [path = m_path, executable = m_executable, on] {
        if (!on) {
            // remove() also fails when there is no file; the exists() test after it makes
            // switching off twice succeed.
            QFile file(path);
            if (!file.remove() && QFileInfo::exists(path))
                throw fileError(path, file.errorString());
            return;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw fileError(QFileInfo(path).absolutePath(), u"cannot be made"_s);
        // The text goes to a temporary file that replaces the entry only in commit(). When a step
        // before that fails, the throw discards it and the old entry stays.
        QSaveFile file(path);
        const QByteArray text = contents(executable, QStandardPaths::findExecutable(kProgram));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            throw fileError(path, file.errorString());
    });
}

// execValue() returns its value already escaped, so escaping it here again would double its
// backslashes. " --background" is added after the closing quote, which keeps it a separate
// argument.
QByteArray AutostartEntry::contents(const QString &executable, const QString &foundOnPath)
{
    // Desktops list the entry in their start-up settings by its name and comment.
    const QString lines[] = {
        u"[Desktop Entry]"_s,
        u"Type=Application"_s,
        u"Name="_s + escapedValue(ApplicationIdentity::displayName()),
        u"Comment="_s + escapedValue(Localization::text(AppLocale::en, u"about.summary")),
        u"Comment[vi]="_s + escapedValue(Localization::text(AppLocale::vi, u"about.summary")),
        u"Exec="_s + execValue(executable, foundOnPath) + u" --background"_s,
        u"Icon="_s + ApplicationIdentity::identifier(),
        u"Terminal=false"_s,
        u"X-GNOME-Autostart-enabled=true"_s,
    };
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text.toUtf8();
}

QString AutostartEntry::execValue(const QString &executable, const QString &foundOnPath)
{
    // Canonical paths see through symbolic links. The result is empty for a file that does not
    // exist, hence the isEmpty() test: two missing files would otherwise compare equal.
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    if (executable.isEmpty()
        || (!foundOnPath.isEmpty() && !canonical.isEmpty() && QFileInfo(foundOnPath).canonicalFilePath() == canonical))
        return kProgram;
    // Inside double quotes, the characters '"', '`', '$' and '\' take a backslash; a literal
    // '%' is written "%%" anywhere in Exec. The value as a whole is then a string value, whose
    // own escaping doubles every backslash once more.
    QString quoted = u"\""_s;
    // For /opt/a$b this builds "/opt/a\$b", and escapedValue() then makes it "/opt/a\\$b". A
    // backslash in the path ends up as four, and 50% as 50%%.
    for (const QChar character : executable) {
        if (character == u'"' || character == u'`' || character == u'$' || character == u'\\')
            quoted += u'\\';
        if (character == u'%')
            quoted += u'%';
        quoted += character;
    }
    quoted += u'"';
    return escapedValue(quoted);
}

bool AutostartEntry::startsAtLogin(const QByteArray &text)
{
    bool inMainGroup = false;
    bool hasExec = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Other groups, such as a desktop action's, can have an Exec of their own, which must
            // not count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        // Split at the first '=' only; later ones belong to the value.
        const QByteArray value = line.mid(equals + 1).trimmed();
        // The last Exec line decides, and an empty one resets the answer. The two switches below
        // return at once, wherever they stand relative to Exec.
        if (key == "Exec")
            hasExec = !value.isEmpty();
        else if (key == "Hidden" && value == "true")
            return false;
        else if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return hasExec;
}
