#include "db/DriverTraits.h"

using namespace Qt::StringLiterals;

DriverTraits DriverTraits::beforeConnecting(const QString& driver) {
    DriverTraits t;
    // MariaDB's driver bounds its reads and writes only through options of its own, and holds
    // the login timeout only until the TCP connection stands, not while it waits for the
    // server's greeting.
    t.timeoutsAsOptions = driver.contains(u"MariaDB"_s, Qt::CaseInsensitive) ||
                          driver.contains(u"maodbc"_s, Qt::CaseInsensitive);
    return t;
}
