#pragma once
// Root of the app module: a stack of full-screen pages.

#include <QWidget>

class QStackedLayout;

class NorvaneApp : public QWidget {
  Q_OBJECT
public:
  explicit NorvaneApp(QWidget *parent = nullptr);

private:
  QStackedLayout *_stack = nullptr;
};
