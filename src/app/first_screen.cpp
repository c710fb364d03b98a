#include "app.h"

#include "engine/app_data.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// Stand-in first screen until the home screen takes its place. It takes handed-over
// tale paths the way the home screen does (read, trim, delete) and shows the last one.
namespace {

class PlaceholderScreen : public QWidget {
public:
  explicit PlaceholderScreen(NorvaneApp &app) : _opened(new QLabel(this)) {
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Norvane Varev"), this);
    QFont big = title->font();
    big.setPointSize(28);
    big.setBold(true);
    title->setFont(big);
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(_opened, 0, Qt::AlignCenter);
    layout->addStretch();

    QPointer<PlaceholderScreen> self(this);
    app.messenger().setMethodHandler(QStringLiteral("norvane/windows_open"),
                                     [self](const QString &method, const QVariant &, engine::Reply reply) {
                                       if (method == QLatin1String("opened") && self)
                                         self->takeHandOff();
                                       reply(engine::MethodResult::success());
                                     });
    takeHandOff();
  }

private:
  void takeHandOff() {
    QFile file(engine::handOffFilePath());
    if (!file.open(QIODevice::ReadOnly))
      return;
    const QString path = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    file.remove();
    if (!path.isEmpty())
      _opened->setText(QStringLiteral("Opened: %1").arg(path));
  }

  QLabel *_opened;
};

} // namespace

QWidget *createFirstScreen(NorvaneApp &app) { return new PlaceholderScreen(app); }
