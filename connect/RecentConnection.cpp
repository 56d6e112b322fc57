/*
 * Converts a remembered connection to and from one line of JSON, and derives its menu caption and
 * its identity. toText() and fromText() share the key names, so renaming one makes entries saved
 * earlier unreadable. The password never appears in the text, only a word for how it was used.
 */
#include "connect/RecentConnection.h"

#include "connect/ConnectionKind.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString kindKey = u"kind"_s;
const QString hostKey = u"host"_s;
const QString portKey = u"port"_s;
const QString databaseKey = u"database"_s;
const QString userKey = u"user"_s;
const QString sourceKey = u"source"_s;
const QString passwordKey = u"password"_s;

// These words are stored, so changing one invalidates saved entries. None leaves the switch and
// takes the final return.
QString passwordText(PasswordUse use) {
    switch (use) {
    case PasswordUse::Typed:
        return u"typed"_s;
    case PasswordUse::Kept:
        return u"keyring"_s;
    case PasswordUse::None:
        break;
    }
    return u"none"_s;
}

// Searches through passwordText(), so the words are spelled in one place. A new PasswordUse must
// be added to this list to be read back.
std::optional<PasswordUse> passwordUse(const QString& text) {
    for (PasswordUse use : {PasswordUse::None, PasswordUse::Typed, PasswordUse::Kept}) {
        if (passwordText(use) == text)
            return use;
    }
    return std::nullopt;
}

// A menu shows '&' as the mark of its shortcut key unless doubled.
QString menuText(QString text) {
    return text.replace(u'&', u"&&"_s);
}

} // namespace

bool RecentConnection::isServer() const {
    return kind == msSqlLabel || kind == mySqlLabel;
}

// Leaves out the password use, so the same connection with and without a kept password has one
// identity. A JSON array keeps the fields apart: "a" and "bc" cannot be mistaken for "ab" and "c".
QString RecentConnection::identity() const {
    const QJsonArray parts{kind, host, port, database, user, source};
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

// A MySQL entry reads "MY SQL：root@localhost:3306，数据库：shop". Ampersands are doubled after the
// values are filled in, so one inside a name shows too.
QString RecentConnection::caption() const {
    if (isServer())
        return menuText(u"%1：%2@%3:%4，数据库：%5"_s.arg(kind, user, host, port, database));
    if (kind == odbcLabel)
        return menuText(u"%1：数据源 %2"_s.arg(kind, source));
    return menuText(u"%1：%2"_s.arg(kind, source));
}

QString RecentConnection::toText() const {
    const QJsonObject object{{kindKey, kind},
                             {hostKey, host},
                             {portKey, port},
                             {databaseKey, database},
                             {userKey, user},
                             {sourceKey, source},
                             {passwordKey, passwordText(password)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Accepts an entry whole or not at all: broken JSON, a missing key, a value that is no string, an
// unknown kind or an unknown password word each give nothing.
std::optional<RecentConnection> RecentConnection::fromText(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (const QString& key :
         {kindKey, hostKey, portKey, databaseKey, userKey, sourceKey, passwordKey}) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    // Filled by member order, with the password use left out until its word has been checked
    // below.
    RecentConnection connection{
        object.value(kindKey).toString(), object.value(hostKey).toString(),
        object.value(portKey).toString(), object.value(databaseKey).toString(),
        object.value(userKey).toString(), object.value(sourceKey).toString()};
    const std::optional<PasswordUse> use = passwordUse(object.value(passwordKey).toString());
    const bool known =
        connection.isServer() || connection.kind == odbcLabel || connection.kind == accessLabel;
    if (!use || !known)
        return std::nullopt;
    connection.password = *use;
    return connection;
}
