/*
 * Fetches the release feed, compares its tag with the running version and emits one result per
 * finished request. Both the timer and a user's request lead to beginCheck(); the reply then
 * passes through finishCheck() and evaluate() to checkFinished. At most one request runs at a
 * time, with m_reply marking it and m_userWaiting remembering whether a user wants the answer. The
 * timer is single-shot, so the chain of scheduled checks continues only because finishCheck() arms
 * it again.
 */
#include "AppUpdater.h"

#include "identity/ApplicationIdentity.h"
#include "domain/GithubRelease.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <exception>

#ifndef REELHOLD_UPDATE_FEED_URL
#define REELHOLD_UPDATE_FEED_URL ""
#endif

using namespace Qt::StringLiterals;

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

// "v2.0.1-rc1" gives 2, 0, 1; "release-2" gives nothing, as the digits must come first.
std::optional<QList<int>> leadingNumbers(const QString &version)
{
    static const QRegularExpression pattern(u"^[vV]?(\\d+(?:\\.\\d+)*)"_s);
    const QRegularExpressionMatch match = pattern.match(version.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QList<int> numbers;
    for (const QStringView part : match.capturedView(1).split(u'.')) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok)
            return std::nullopt; // more digits than an int holds: not a version we can order
        numbers.append(number);
    }
    return numbers;
}

QUrl releasePageOf(const QByteArray &body)
{
    // A missing or non-string field becomes an empty string, which fails the web address test, so
    // the result is an invalid URL.
    const QJsonValue page = QJsonDocument::fromJson(body).object().value(u"html_url");
    const QUrl url(page.toString(), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

} // namespace

AppUpdater::AppUpdater(const QUrl &feedUrl, const QString &currentVersion, std::shared_ptr<QSettings> store,
                       QObject *parent)
    : AppUpdater(feedUrl, currentVersion, std::move(store), Schedule(), parent)
{
}

AppUpdater::AppUpdater(const QUrl &feedUrl, const QString &currentVersion, std::shared_ptr<QSettings> store,
                       Schedule schedule, QObject *parent)
    : QObject(parent)
    , m_feedUrl(feedUrl)
    , m_currentVersion(currentVersion)
    , m_store(std::move(store))
    , m_schedule(schedule)
    , m_available(isWebAddress(feedUrl))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AppUpdater::scheduledCheck);
}

AppUpdater &AppUpdater::shared()
{
    static auto *const updater = new AppUpdater(
        configuredFeedUrl(), QCoreApplication::applicationVersion(),
        std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope, ApplicationIdentity::identifier()));
    return *updater;
}

QUrl AppUpdater::configuredFeedUrl()
{
    return QUrl(QString::fromUtf8(REELHOLD_UPDATE_FEED_URL));
}

void AppUpdater::start()
{
    if (!m_available || m_started)
        return;
    m_started = true;
    if (automaticallyChecksForUpdates())
        m_timer.start(m_schedule.firstCheckDelay);
}

void AppUpdater::checkForUpdates()
{
    if (!m_available)
        return;
    // Set even when a check is already running: finishCheck() reads it at the end, so a scheduled
    // check then answers as the user's.
    m_userWaiting = true;
    if (!isChecking())
        beginCheck(true);
}

bool AppUpdater::automaticallyChecksForUpdates() const
{
    const QVariant stored = m_store ? m_store->value(automaticChecksKey) : QVariant();
    if (!stored.isValid())
        return true;
    // An INI file hands values back as text, hence the comparison with words. A stored value other
    // than "true" or "1" counts as off.
    const QString text = stored.toString().trimmed();
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    // Must be read before the store is written, or old and new would compare equal.
    const bool changed = on != automaticallyChecksForUpdates();
    if (m_store)
        m_store->setValue(automaticChecksKey, on);
    if (!on)
        m_timer.stop();
    else if (m_started && !m_timer.isActive() && !isChecking())
        m_timer.start(m_schedule.firstCheckDelay);
    if (changed)
        Q_EMIT automaticChecksChanged(on);
}

// For "v1.10" against "1.9.3" the second parts decide, 10 over 9, so it is newer. "1.2" against
// "1.2.0" ends equal and gives false.
std::optional<bool> AppUpdater::isNewer(const QString &candidate, const QString &current)
{
    const std::optional<QList<int>> a = leadingNumbers(candidate);
    const std::optional<QList<int>> b = leadingNumbers(current);
    if (!a || !b)
        return std::nullopt;
    const qsizetype length = qMax(a->size(), b->size());
    for (qsizetype i = 0; i < length; ++i) {
        const int left = a->value(i, 0);
        const int right = b->value(i, 0);
        if (left != right)
            return left > right;
    }
    return false;
}

void AppUpdater::scheduledCheck()
{
    if (!automaticallyChecksForUpdates() || isChecking())
        return;
    beginCheck(false);
}

void AppUpdater::beginCheck(bool userInitiated)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_userWaiting = m_userWaiting || userInitiated;
    QNetworkRequest request(m_feedUrl);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      ApplicationIdentity::displayName() + u'/' + m_currentVersion);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // The timeout is passed in milliseconds, here 30000; a stalled transfer is aborted and arrives
    // in finishCheck() as an error.
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(transferTimeout).count()));
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishCheck(reply); });
}

void AppUpdater::finishCheck(QNetworkReply *reply)
{
    // Deferred because this runs inside the reply's own signal.
    reply->deleteLater();
    AppUpdateCheck result;
    if (reply->error() != QNetworkReply::NoError) {
        result.currentVersion = m_currentVersion;
        result.failureReason = reply->errorString();
    } else {
        result = evaluate(reply->readAll());
    }
    result.userInitiated = m_userWaiting;
    m_userWaiting = false;
    // Cleared before the signal goes out, so a slot that calls checkForUpdates() starts a new
    // request.
    m_reply = nullptr;
    // The interval counts from the end of this check, a user's included, and replaces any shorter
    // wait still pending.
    if (m_started && automaticallyChecksForUpdates())
        m_timer.start(m_schedule.interval);
    Q_EMIT checkFinished(result);
}

AppUpdateCheck AppUpdater::evaluate(const QByteArray &body) const
{
    // The outcome starts as failed, so the early returns below only add a reason.
    AppUpdateCheck result;
    result.currentVersion = m_currentVersion;
    QString tag;
    try {
        tag = GithubRelease::fromJson(body).tagName;
    } catch (const std::exception &error) {
        result.failureReason = QString::fromUtf8(error.what());
        return result;
    }
    const std::optional<bool> newer = isNewer(tag, m_currentVersion);
    if (!newer) {
        // With no numbers to compare, the reason is the tag itself in quotes.
        result.failureReason = u"\"%1\""_s.arg(tag);
        return result;
    }
    result.latestVersion = tag;
    result.releasePage = releasePageOf(body);
    result.outcome = *newer ? AppUpdateCheck::Outcome::updateAvailable : AppUpdateCheck::Outcome::upToDate;
    return result;
}
