/*
 * Holds the layouts in memory and mirrors them in one settings value, a JSON array. The
 * constructor fills the list from it, find() searches the list, and keep() and forget() change it
 * and then pass the whole array to the writer. Position is the only record of age, so the order
 * must survive saving and loading.
 */
#include "dbui/ColumnLayoutStore.h"

#include "widgets/SettingsWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <algorithm>

using namespace Qt::StringLiterals;

const QString ColumnLayoutStore::settingsKey = u"ColumnLayouts/tables"_s;

ColumnLayoutStore::ColumnLayoutStore(const QSettings& settings, SettingsWriter& writer)
    : writer_(writer) {
    if (!readWhole(settings))
        return;
    const QJsonDocument document =
        QJsonDocument::fromJson(settings.value(settingsKey).toString().toUtf8());
    for (const QJsonValue& item : document.array()) {
        const QJsonObject entry = item.toObject();
        const QJsonValue place = entry.value(u"place"_s);
        const QJsonValue table = entry.value(u"table"_s);
        const auto layout = ColumnLayout::fromJson(entry.value(u"layout"_s).toObject());
        // An entry that makes no sense is passed over and the rest still load; an item that is no
        // object fails here too.
        if (!place.isString() || !table.isString() || !layout)
            continue;
        if (static_cast<int>(entries_.size()) < limit)
            entries_.push_back({place.toString(), table.toString(), *layout});
    }
}

std::optional<ColumnLayout> ColumnLayoutStore::find(const QString& place,
                                                    const QString& table) const {
    for (const Entry& e : entries_) {
        if (e.place == place && e.table == table)
            return e.layout;
    }
    return std::nullopt;
}

void ColumnLayoutStore::keep(const QString& place, const QString& table,
                             const ColumnLayout& layout) {
    // Erasing first leaves one entry per pair and moves a table kept again to the front. With 200
    // others already there, the insertion makes 201 and the resize drops the last, the oldest.
    std::erase_if(entries_, [&](const Entry& e) { return e.place == place && e.table == table; });
    entries_.insert(entries_.begin(), {place, table, layout});
    if (static_cast<int>(entries_.size()) > limit)
        entries_.resize(limit);
    write();
}

void ColumnLayoutStore::forget(const QString& place, const QString& table) {
    if (std::erase_if(entries_,
                      [&](const Entry& e) { return e.place == place && e.table == table; }) > 0)
        write();
}

void ColumnLayoutStore::write() {
    QJsonArray list;
    for (const Entry& e : entries_)
        list.append(QJsonObject{
            {u"place"_s, e.place}, {u"table"_s, e.table}, {u"layout"_s, e.layout.toJson()}});
    writer_.write(settingsKey,
                  QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}
