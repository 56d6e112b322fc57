#include "db/ConnectionPlace.h"

#include "db/ConnectionStringTranslator.h"

#include <QDir>
#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Only these are kept: a key not named here may hold anything, a secret too.
const QStringList placeKeys{u"driver"_s, u"provider"_s, u"data provider"_s, u"server"_s,
                            u"host"_s,   u"port"_s,     u"database"_s,      u"initial catalog"_s,
                            u"dsn"_s,    u"filedsn"_s,  u"dbq"_s,           u"data source"_s};

// Names of drivers, hosts and keys compare without case; database names and paths may not.
bool caseBlind(const QString& key) {
    return key == u"driver"_s || key == u"provider"_s || key == u"data provider"_s ||
           key == u"server"_s || key == u"host"_s;
}

bool namesFile(const QString& key) {
    return key == u"dbq"_s || key == u"data source"_s || key == u"filedsn"_s;
}

} // namespace

QString connectionPlace(const QString& connectionString) {
    QList<std::pair<QString, QString>> kept;
    for (const auto& [key, value] : parseConnectionString(connectionString)) {
        const QString name = key.simplified().toLower();
        if (!placeKeys.contains(name))
            continue;
        QString v = value.trimmed();
        if (caseBlind(name))
            v = v.toLower();
        else if (namesFile(name) && QDir::isAbsolutePath(v))
            v = QDir::cleanPath(v);
        // As the driver reads a key given twice: the last one counts.
        kept.removeIf([&name](const auto& pair) { return pair.first == name; });
        kept.append({name, v});
    }
    std::sort(kept.begin(), kept.end());
    QStringList parts;
    for (const auto& [key, value] : std::as_const(kept))
        parts << key + u'=' + connectionStringValue(value);
    return parts.join(u';');
}
