#pragma once

#include <QString>

// Names the desktop, the settings store and D-Bus know the application by.
struct ApplicationIdentity
{
    static QString identifier() { return QStringLiteral("org.reelhold.Reelhold"); }
    static QString displayName() { return QStringLiteral("Reelhold"); }
};
