/*
 * Takes the file manager's name on a private session-bus connection and keeps the uris each
 * ShowItems call brings.
 */
#include "TestFileManagerService.h"

using namespace Qt::StringLiterals;

TestFileManagerService::TestFileManagerService()
    : m_connectionName(u"test-file-manager"_s)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    // The object goes up before the name, so a program that sees the name already finds something
    // answering behind it.
    m_ready = m_bus.isConnected()
              && m_bus.registerObject(u"/org/freedesktop/FileManager1"_s, this, QDBusConnection::ExportAllSlots)
              && m_bus.registerService(u"org.freedesktop.FileManager1"_s);
}

TestFileManagerService::~TestFileManagerService()
{
    m_bus.unregisterService(u"org.freedesktop.FileManager1"_s);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void TestFileManagerService::ShowItems(const QStringList &uris, const QString &)
{
    m_shownItems.append(uris);
}
