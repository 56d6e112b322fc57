#pragma once

#include "dbui/ColumnLayout.h"

#include <QString>
#include <optional>
#include <vector>

class QSettings;
class SettingsWriter;

// The column layouts of the tables the user arranged, each known by the connection's place
// (connectionPlace) and the table's name, the most recently kept first. Read once from the
// settings; each change is written through the writer. Only names, widths and the sort are
// kept: never a value of a row.
class ColumnLayoutStore {
public:
    // So many tables are remembered; the one kept longest ago goes first.
    static constexpr int limit = 200;
    static const QString settingsKey;

    // A file that cannot be read, or whose layouts make no sense, starts with none.
    ColumnLayoutStore(const QSettings& settings, SettingsWriter& writer);

    std::optional<ColumnLayout> find(const QString& place, const QString& table) const;
    void keep(const QString& place, const QString& table, const ColumnLayout& layout);
    void forget(const QString& place, const QString& table);

private:
    struct Entry {
        QString place;
        QString table;
        ColumnLayout layout;
    };
    void write();

    SettingsWriter& writer_;
    std::vector<Entry> entries_;
};
