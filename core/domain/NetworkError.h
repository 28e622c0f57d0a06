#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <stdexcept>

// An HTTP request that failed in transport: no connection, host unknown, connection closed
// or reset, timed out. what() is Qt's wording of the failure.
class NetworkError final : public std::runtime_error
{
public:
    NetworkError(QNetworkReply::NetworkError code, const QString &errorString, const QUrl &url)
        : std::runtime_error(errorString.toStdString()), m_code(code), m_url(url)
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    QUrl url() const { return m_url; }

private:
    QNetworkReply::NetworkError m_code = QNetworkReply::NoError;
    QUrl m_url;
};
