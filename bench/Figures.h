#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// What one measurement found. A child process writes it as one line on its standard output, so
// that whatever else the libraries print there cannot be mistaken for a figure.
class Figures {
public:
    void set(const QString& key, double value) { values_.insert(key, value); }
    bool has(const QString& key) const { return values_.contains(key); }
    double value(const QString& key, double fallback = -1) const {
        return values_.value(key, fallback);
    }

    QByteArray toLine() const;
    // The last figures line in `output`; nothing when there is none.
    static std::optional<Figures> fromOutput(const QByteArray& output);

private:
    QMap<QString, double> values_;
};
