#pragma once

#include <QString>

// Where the application keeps its own files.
class AppDatabaseLocation final
{
public:
    // The application's identifier, used as the name of its data folder.
    static QString applicationIdentifier();
    // The per-user data folder ($XDG_DATA_HOME, by default ~/.local/share, on Linux)
    // joined with the identifier. Made with its parents if missing; a failure to make it
    // is left to show up when the database cannot be opened there.
    static QString appDataDirectory();
    // "wex-downloader.db" in appDataDirectory().
    static QString databasePath();
};
