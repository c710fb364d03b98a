// Names under which pages and tales are shown; declared in tale.h.
#include "features/tale/tale.h"

#include "shared/platform/clock.h"

namespace {

const QString emDash = QStringLiteral(" \u2014 ");

QString page(int number) {
  return QStringLiteral("Page ") + QString::number(number);
}

// From the last "." to the end, lower-cased; empty without ".".
QString lowerExtension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

// The trimmed label wins, then the trimmed text; with both empty only the number remains, so page
// 3 labelled " Cave " gives "Page 3 — Cave" and an unlabelled page 3 with blank text gives "Page
// 3".
QString pageCallName(const TaleScene &scene, int number) {
  QString name = scene.label.value_or(QString()).trimmed();
  if (name.isEmpty())
    name = scene.text.trimmed();
  return name.isEmpty() ? page(number) : page(number) + emDash + name;
}

QString pageListName(int number, int count) {
  return page(number) + QStringLiteral(" of ") + QString::number(count);
}

QString flowchartBoxName(int number, const QString &text, bool ends) {
  const QString trimmed = text.trimmed();
  QString caption = trimmed.isEmpty() ? page(number) : page(number) + emDash + trimmed;
  if (ends)
    caption += QStringLiteral(" \u00B7 Ends");
  return caption;
}

// A known extension for the kind is kept lower-cased; anything else falls back to that kind's
// default. For example, video "Clip.MOV" gives ".mov" and audio "song.ogg" gives ".m4a". Any kind
// other than video or audio goes through the image rules.
QString mediaExtension(const QString &name, const QString &kind) {
  const QString ext = lowerExtension(name);
  if (kind == QLatin1String("video")) {
    if (ext == QLatin1String(".mp4") || ext == QLatin1String(".mov") || ext == QLatin1String(".webm"))
      return ext;
    return QStringLiteral(".mp4");
  }
  if (kind == QLatin1String("audio")) {
    if (ext == QLatin1String(".m4a") || ext == QLatin1String(".aac") || ext == QLatin1String(".mp3") ||
        ext == QLatin1String(".wav"))
      return ext;
    return QStringLiteral(".m4a");
  }
  return imageExtension(name);
}

// Only ".png" and ".webp" survive, so "photo.jpeg" and a name without a dot both give ".jpg".
QString imageExtension(const QString &name) {
  const QString ext = lowerExtension(name);
  if (ext == QLatin1String(".png") || ext == QLatin1String(".webp"))
    return ext;
  return QStringLiteral(".jpg");
}

// The format uses only digits and dashes, so the stamp can sit inside a file name.
QString taleClockStamp() {
  return Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

QString copyTaleName(const QString &title) {
  return title + QStringLiteral("-Copy-") + taleClockStamp() + QStringLiteral(".nvq");
}

QString importTaleName(const QString &title) {
  return title + QStringLiteral("-Import-") + taleClockStamp() + QStringLiteral(".nvq");
}

// A trailing ".nvq" in any case is dropped before the suffix is added, so "My:Tale.NVQ" becomes
// "My-Tale-Export-<stamp>.nvq" after each of the nine listed characters is turned into "-". Unlike
// the copy and import names, the title is trimmed here.
QString exportTaleName(const QString &title) {
  QString name = title.trimmed();
  if (name.toLower().endsWith(QLatin1String(".nvq")))
    name.chop(4);
  name += QStringLiteral("-Export-") + taleClockStamp() + QStringLiteral(".nvq");
  for (QChar &c : name) {
    switch (c.unicode()) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      c = QLatin1Char('-');
      break;
    default:
      break;
    }
  }
  return name;
}
