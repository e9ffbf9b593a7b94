#pragma once

#include "model/TransportSecurity.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>

// Where the app finds its store and keeps its files. The command line wins over
// the environment, which wins over settings.ini in the data folder. Without a
// server address the app runs its own store (EmbeddedStore), whose identifier
// and key live in the data folder, so none of them is ever built into the code.
class LaunchSettings
{
public:
    QUrl serverUrl;                               // empty: the embedded store
    QString applicationId;                        // for a hosted store
    QString clientKey;                            // for a hosted store
    QString dataFolder;                           // session token, embedded database, settings.ini
    std::chrono::seconds timeout{defaultTimeout}; // a store call without an answer ends
    TransportSecurity security; // clear text to another machine; extra CA certificates

    static constexpr std::chrono::seconds defaultTimeout{10};
    static constexpr std::chrono::seconds longestTimeout{600};

    bool usesEmbeddedStore() const { return serverUrl.isEmpty(); }

    // Reads the settings for a launch with these arguments (arguments[0] is the
    // program). Returns false with a readable reason in *error when they are
    // unusable; "--help" is reported through *helpRequested.
    static bool resolve(const QStringList& arguments, const QProcessEnvironment& environment,
                        LaunchSettings* settings, QString* error, bool* helpRequested = nullptr);
    static QString helpText();
    static QString defaultDataFolder();
    static bool isValidCredential(const QString& text);
};
