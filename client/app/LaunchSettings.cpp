/*
 * Turns the command line, the environment and settings.ini into one checked LaunchSettings.
 * resolve() drives it: it parses the arguments, fixes the data folder, opens the settings file
 * found there, then looks up and checks one setting after another, stopping at the first bad one.
 * Results gather in a local object that is copied to the caller only at the end, so a failed call
 * leaves *settings as it was. Credentials are looked up only when a server address is given.
 */
#include "app/LaunchSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Each option comes from a function, so that addOptions() and the look-ups in resolve() share one
// definition. The third string names a value the option takes; an option without it, such as
// --allow-clear-text, is a plain flag.
QCommandLineOption serverOption()
{
    return {"server", "Use the hosted object store at URL (http or https).", "URL"};
}
QCommandLineOption appIdOption()
{
    return {"app-id", "The hosted store's application identifier (40 letters and digits).", "ID"};
}
QCommandLineOption clientKeyOption()
{
    return {"client-key", "The hosted store's client key (40 letters and digits).", "KEY"};
}
QCommandLineOption timeoutOption()
{
    return {"timeout",
            "Give up on a store call that gets no answer for SECONDS (1 to 600, default 10).",
            "SECONDS"};
}
QCommandLineOption allowClearTextOption()
{
    return {"allow-clear-text",
            "Send passwords and session tokens to an http (not https) server on another machine."};
}
QCommandLineOption caFileOption()
{
    return {"ca-file", "Also trust the CA certificates in FILE (PEM), such as a school's own.",
            "FILE"};
}
QCommandLineOption dataDirOption()
{
    return {"data-dir", "Keep the session, the embedded store and settings.ini in DIR.", "DIR"};
}

// Used by resolve() and helpText() alike, so the help lists the same options the parser accepts.
void addOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        "Quillora links a school class's teacher, students and parents.\n"
        "Without --server the app runs its own store on this machine.\n"
        "Settings also come from QUILLORA_SERVER, QUILLORA_APP_ID, QUILLORA_CLIENT_KEY,\n"
        "QUILLORA_TIMEOUT, QUILLORA_CA_FILE and QUILLORA_ALLOW_CLEAR_TEXT (1 or 0), or from\n"
        "settings.ini (keys server, appId, clientKey, timeout, caFile, allowClearText) in the\n"
        "data folder.");
    parser.addHelpOption();
    parser.addOptions({serverOption(), appIdOption(), clientKeyOption(), timeoutOption(),
                       caFileOption(), allowClearTextOption(), dataDirOption()});
}

// First non-empty of: command line, environment, settings file.
QString pick(const QCommandLineParser& parser, const QCommandLineOption& option,
             const QProcessEnvironment& environment, const char* variable, const QSettings& file,
             const char* fileKey)
{
    // An option that is given counts even with an empty value: --server= returns an empty string
    // and so selects the embedded store, whatever the environment or the file says. An empty
    // environment variable, in contrast, falls through to the file.
    if (parser.isSet(option)) {
        return parser.value(option);
    }
    const auto fromEnvironment = environment.value(QString::fromLatin1(variable));
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return file.value(QString::fromLatin1(fileKey)).toString();
}

bool checkServerUrl(const QString& text, QUrl* url, QString* error)
{
    const QUrl parsed(text, QUrl::StrictMode);
    const auto scheme = parsed.scheme();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        *error = QString("The server address \"%1\" is not an http or https URL.").arg(text);
        return false;
    }
    *url = parsed;
    return true;
}

bool readTimeout(const QString& text, std::chrono::seconds* timeout, QString* error)
{
    if (text.isEmpty()) {
        return true; // the default stays
    }
    bool isNumber = false;
    const int seconds = text.toInt(&isNumber);
    // Both ends are allowed: 1 and 600 pass, while 0, 601 and "ten" are refused and leave *timeout
    // unchanged.
    if (!isNumber || seconds < 1 || seconds > LaunchSettings::longestTimeout.count()) {
        *error = QString("The time-out \"%1\" is not a number of seconds from 1 to %2.")
                     .arg(text)
                     .arg(LaunchSettings::longestTimeout.count());
        return false;
    }
    *timeout = std::chrono::seconds(seconds);
    return true;
}

// The command line's flag, or a yes or no from the environment or the file.
bool readAllowClearText(const QCommandLineParser& parser, const QProcessEnvironment& environment,
                        const QSettings& file, bool* allow, QString* error)
{
    // The flag can only switch the allowance on. To switch off a 1 in the file for one launch, set
    // the environment variable to 0, which is not empty and so is taken first.
    if (parser.isSet(allowClearTextOption())) {
        *allow = true;
        return true;
    }
    QString text = environment.value(QStringLiteral("QUILLORA_ALLOW_CLEAR_TEXT"));
    if (text.isEmpty()) {
        text = file.value(QStringLiteral("allowClearText")).toString();
    }
    text = text.toLower();
    // An unset value is the empty string and counts as no, so clear text has to be asked for. Any
    // other word, such as "on", is an error rather than a guess in either direction.
    static const QStringList yes{"1", "true", "yes"};
    static const QStringList no{"", "0", "false", "no"};
    if (!yes.contains(text) && !no.contains(text)) {
        *error = QString("The clear-text allowance \"%1\" is not 1 or 0.").arg(text);
        return false;
    }
    *allow = yes.contains(text);
    return true;
}

} // namespace

bool LaunchSettings::resolve(const QStringList& arguments, const QProcessEnvironment& environment,
                             LaunchSettings* settings, QString* error, bool* helpRequested)
{
    QCommandLineParser parser;
    addOptions(parser);
    // parse() hands errors back, where process() would print them and end the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QString("Unexpected argument \"%1\".").arg(parser.positionalArguments().first());
        return false;
    }
    if (helpRequested) {
        *helpRequested = parser.isSet("help");
    }
    // Help is answered before any file or variable is read, so a broken settings.ini can't block
    // it. This return is true with *settings untouched, so a caller has to look at *helpRequested
    // first.
    if (parser.isSet("help")) {
        return true;
    }

    LaunchSettings result;
    // The folder comes before the other settings because settings.ini lies inside it. For the same
    // reason the file can't name the folder.
    result.dataFolder =
        parser.isSet(dataDirOption()) ? parser.value(dataDirOption()) : defaultDataFolder();
    // A relative --data-dir is tied to the current directory now, so a later change of directory
    // doesn't move the files.
    result.dataFolder = QDir(result.dataFolder).absolutePath();
    const QSettings file(QDir(result.dataFolder).filePath("settings.ini"), QSettings::IniFormat);
    if (!readTimeout(
            pick(parser, timeoutOption(), environment, "QUILLORA_TIMEOUT", file, "timeout"),
            &result.timeout, error)) {
        return false;
    }

    if (!readAllowClearText(parser, environment, file, &result.security.allowClearText, error)) {
        return false;
    }
    const auto caFile =
        pick(parser, caFileOption(), environment, "QUILLORA_CA_FILE", file, "caFile");
    // With no file named, the list of extra certificates stays as it was. A named file that can't
    // be used ends the launch with a reason.
    if (!caFile.isEmpty() &&
        !TransportSecurity::readCaFile(caFile, &result.security.extraCaCertificates, error)) {
        return false;
    }

    const auto server =
        pick(parser, serverOption(), environment, "QUILLORA_SERVER", file, "server");
    // An application identifier or key given without a server is neither read nor checked.
    if (server.isEmpty()) {
        // The embedded store brings its own identifier and key.
        *settings = result;
        return true;
    }
    if (!checkServerUrl(server, &result.serverUrl, error)) {
        return false;
    }
    result.applicationId =
        pick(parser, appIdOption(), environment, "QUILLORA_APP_ID", file, "appId");
    result.clientKey =
        pick(parser, clientKeyOption(), environment, "QUILLORA_CLIENT_KEY", file, "clientKey");
    if (!isValidCredential(result.applicationId) || !isValidCredential(result.clientKey)) {
        *error = "A hosted store needs its application identifier and client key, each 40 "
                 "letters and digits: give --app-id and --client-key, set QUILLORA_APP_ID and "
                 "QUILLORA_CLIENT_KEY, or put appId and clientKey in " +
                 QDir(result.dataFolder).filePath("settings.ini") + ".";
        return false;
    }
    *settings = result;
    return true;
}

QString LaunchSettings::helpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    // The parser writes this placeholder when no application object exists to give the program's
    // name.
    return parser.helpText().replace("<executable_name>", "quillora");
}

QString LaunchSettings::defaultDataFolder()
{
    // The result is empty when the platform has no such location; a hidden folder in the home
    // directory then takes its place.
    auto folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        folder = QDir::home().filePath(".quillora");
    }
    return folder;
}

bool LaunchSettings::isValidCredential(const QString& text)
{
    // Only ASCII letters and digits match, so a hyphen, an accented letter or a 39-character text
    // fails. EmbeddedStore holds its own identity file to this same test.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{40}$"));
    return pattern.match(text).hasMatch();
}
