#pragma once

#include <QPointer>
#include <cstdint>

// The data set a request was started for, as long as its rows are still those it was started
// on: only the window's thread looks at it, and only through this.
template <typename DataSet> class SameRowsPointer {
public:
    SameRowsPointer(DataSet* dataSet, std::uint64_t epoch) : dataSet_(dataSet), epoch_(epoch) {}
    DataSet* get() const {
        return dataSet_ && dataSet_->epoch() == epoch_ ? dataSet_.data() : nullptr;
    }

private:
    QPointer<DataSet> dataSet_;
    std::uint64_t epoch_;
};
