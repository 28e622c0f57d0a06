#include "SingleInstance.h"

#include "identity/ApplicationIdentity.h"
#include "data/DatabaseLock.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString &serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QString name = ApplicationIdentity::identifier() + u'-' + userId();
#ifdef Q_OS_UNIX
    // A private runtime folder keeps other users away from the socket and the lock.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(name);
#else
    return name;
#endif
}

QByteArray SingleInstance::request(const QStringList &links, bool showWindow)
{
    QByteArray request;
    for (const QString &link : links)
        request += linkPrefix + QUrl::toPercentEncoding(link) + '\n';
    return request + (showWindow || !links.isEmpty() ? showMessage : backgroundMessage);
}

void SingleInstance::start(const QStringList &links, bool showWindow)
{
    m_request = request(links, showWindow);
    m_lock = std::make_unique<QLockFile>(m_serverName + u".lock"_s);
    m_lock->setStaleLockTime(0); // an instance may run for weeks; only a dead holder makes it stale
    // A lock that cannot be made (the folder is not writable) stops nobody else either.
    if (m_lock->tryLock(0) || m_lock->error() != QLockFile::LockFailedError) {
        claimDatabase();
        return;
    }
    m_lock.reset();
    handOverTo(m_serverName);
}

void SingleInstance::claimDatabase()
{
    m_databaseLock = std::make_unique<DatabaseLock>(DatabaseLock::defaultPath());
    if (m_databaseLock->tryLock(m_serverName) != DatabaseLock::Result::heldElsewhere) {
        // Deferred, so that the answer always comes from the event loop, like the other one.
        QTimer::singleShot(0, this, &SingleInstance::becomePrimary);
        return;
    }
    // Another instance runs on the same database from another runtime folder: reach it
    // through the socket it noted.
    const QString holder = m_databaseLock->holderNote();
    m_databaseLock.reset();
    m_lock.reset();
    handOverTo(holder);
}

void SingleInstance::handOverTo(const QString &serverName)
{
    m_peerName = serverName;
    m_handOverDeadline = QDeadlineTimer(handOverTimeoutMs);
    // A holder that accepts the connection but never lets it end must not keep us waiting.
    QTimer::singleShot(handOverTimeoutMs, this, [this] { finishHandOver(false); });
    QTimer::singleShot(0, this, &SingleInstance::connectToPrimary);
}

void SingleInstance::becomePrimary()
{
    m_primary = true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    // Holding the lock means any socket already there belongs to an instance that died.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        QLocalServer::removeServer(m_serverName);
        m_server->listen(m_serverName);
    }
    Q_EMIT becamePrimary();
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_received.remove(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // A client that never finishes its line is dropped rather than kept forever.
        QTimer::singleShot(handOverTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    QStringList &links = m_received[socket];
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxLineBytes + 1);
        if (line == showMessage) {
            const QStringList received = std::exchange(links, {});
            socket->disconnectFromServer();
            Q_EMIT showRequested(received);
            return;
        }
        // Already running is all a launch at login wants.
        if (line == backgroundMessage && links.isEmpty()) {
            socket->disconnectFromServer();
            return;
        }
        if (!line.startsWith(linkPrefix) || !line.endsWith('\n') || links.size() >= maxLinks) {
            socket->abort();
            return;
        }
        links.append(QUrl::fromPercentEncoding(line.sliced(linkPrefix.size()).chopped(1)));
    }
    if (socket->bytesAvailable() > maxLineBytes)
        socket->abort();
}

void SingleInstance::connectToPrimary()
{
    if (m_handedOver)
        return;
    m_client = new QLocalSocket(this);
    connect(m_client, &QLocalSocket::connected, this, [this] {
        m_clientConnected = true;
        m_client->write(m_request);
    });
    connect(m_client, &QLocalSocket::bytesWritten, this, [this] {
        if (m_client->bytesToWrite() == 0)
            m_client->disconnectFromServer();
    });
    connect(m_client, &QLocalSocket::disconnected, this, [this] { finishHandOver(true); });
    QLocalSocket *attempt = m_client;
    connect(m_client, &QLocalSocket::errorOccurred, this, [this, attempt] { connectionFailed(attempt); });
    m_client->connectToServer(m_peerName);
}

void SingleInstance::connectionFailed(QLocalSocket *attempt)
{
    // Once connected, the end of the connection is reported by disconnected; an attempt
    // already given up may still report more errors.
    if (m_clientConnected || attempt != m_client)
        return;
    m_client->deleteLater();
    m_client = nullptr;
    // The lock's holder may still be starting and not yet listening: try again for a while.
    if (m_handOverDeadline.hasExpired()) {
        finishHandOver(false);
        return;
    }
    QTimer::singleShot(connectRetryMs, this, &SingleInstance::connectToPrimary);
}

void SingleInstance::finishHandOver(bool delivered)
{
    if (m_handedOver)
        return;
    m_handedOver = true;
    if (delivered)
        Q_EMIT handedOver();
    else
        Q_EMIT handOverFailed();
}
