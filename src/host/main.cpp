/*
 * Shows an empty titled 1280 × 720 window and runs Qt's event loop.
 */
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Norvane Varev"));
  window.resize(1280, 720);
  window.show();
  return app.exec();
}
