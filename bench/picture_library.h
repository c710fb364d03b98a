#pragma once
// The library of picture tales the store and list benchmarks measure: photos drawn and
// encoded as JPEG, then tales of picture pages packed straight into the library folder.

#include "features/tale/tale.h"
#include "features/tale/tale_file.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QString>
#include <QStringList>

// A gradient with white discs, as a JPEG of the given size; the seed varies the picture.
inline QByteArray benchPhoto(int w, int h, int seed) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 230));
  g.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 120));
  p.fillRect(image.rect(), g);
  p.setBrush(Qt::white);
  for (int i = 0; i < 20; ++i)
    p.drawEllipse(QPointF((i * 97 + seed * 13) % w, (i * 53 + seed * 7) % h), 30, 30);
  p.end();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(85);
  writer.write(image);
  return out;
}

inline TaleScene benchPicturePage(const QString &id, const QString &image) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("media");
  scene.text = QStringLiteral("Words of ") + id;
  scene.image = image;
  return scene;
}

struct PictureLibrary {
  int tales = 500;
  int pagesPerTale = 1;
  // Photos drawn in all; tale i's page p shows photo (i + p) % photos.
  int photos = 500;
  int photoWidth = 800;
  int photoHeight = 600;
};

// Writes the photos into workFolder ("p<n>.jpg") and the tales "tale-<i>" titled "Tale
// number <i>" into talesFolder; gives the tale files.
inline QStringList buildPictureLibrary(const QString &talesFolder, const QString &workFolder,
                                       const PictureLibrary &shape) {
  QStringList photoFiles;
  for (int n = 0; n < shape.photos; ++n) {
    photoFiles << workFolder + QStringLiteral("/p%1.jpg").arg(n);
    QFile f(photoFiles.last());
    const QByteArray bytes = benchPhoto(shape.photoWidth, shape.photoHeight, n);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
      qFatal("cannot write %s", qPrintable(photoFiles.last()));
  }
  QStringList taleFiles;
  for (int i = 0; i < shape.tales; ++i) {
    Tale tale;
    tale.id = QStringLiteral("tale-%1").arg(i);
    tale.title = QStringLiteral("Tale number %1").arg(i);
    QHash<QString, QString> disk;
    for (int p = 1; p <= shape.pagesPerTale; ++p) {
      const QString asset = QStringLiteral("assets/s%1.jpg").arg(p);
      tale.scenes << benchPicturePage(QStringLiteral("s%1").arg(p), asset);
      disk.insert(asset, photoFiles[(i + p) % shape.photos]);
    }
    taleFiles << talesFolder + QStringLiteral("/") + tale.id + QStringLiteral(".nvq");
    rewriteTaleFile(taleFiles.last(), disk, std::nullopt, normalizeTale(tale));
  }
  return taleFiles;
}
