#include "connect/PasswordKeyring.h"

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

const QString service = u"Quorlin"_s;
// Never stored: reading it tells whether a keyring answers.
const QString probeKey = u"keyring-check"_s;

// Without a parent: the keyring library answers a job even after its caller is gone, and a job
// deleted before that answer would be used after its end. It deletes itself once answered.
template <typename Job> Job* newJob(const QString& key) {
    auto* job = new Job(service);
    job->setKey(key);
    return job;
}

} // namespace

PasswordKeyring::PasswordKeyring(QObject* parent) : QObject(parent) {
    check();
}

void PasswordKeyring::check() {
    auto* job = newJob<QKeychain::ReadPasswordJob>(probeKey);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* finished) {
        const QKeychain::Error error = finished->error();
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
            state_ = State::Available;
        } else {
            state_ = State::Unavailable;
            reason_ = u"没有可用的桌面密钥环，不能记住密码（%1）"_s.arg(finished->errorString());
        }
        emit stateChanged();
    });
    job->start();
}

void PasswordKeyring::store(const QString& key, const QString& password) {
    auto* job = newJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(password);
    job->start();
}

void PasswordKeyring::remove(const QString& key) {
    auto* job = newJob<QKeychain::DeletePasswordJob>(key);
    job->start();
}

void PasswordKeyring::read(const QString& key, QObject* context,
                           std::function<void(std::optional<QString>)> done) {
    auto* job = newJob<QKeychain::ReadPasswordJob>(key);
    connect(job, &QKeychain::Job::finished, context,
            [done = std::move(done)](QKeychain::Job* finished) {
                if (finished->error() != QKeychain::NoError) {
                    done(std::nullopt);
                    return;
                }
                done(static_cast<QKeychain::ReadPasswordJob*>(finished)->textData());
            });
    job->start();
}
