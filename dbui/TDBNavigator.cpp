#include "dbui/TDBNavigator.h"

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {}

void TDBNavigator::setDataSource(TDataSource* source) { dataSource_ = source; }
