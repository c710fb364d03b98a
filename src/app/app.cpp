#include "app.h"

#include <QStackedLayout>

NorvaneApp::NorvaneApp(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {}
