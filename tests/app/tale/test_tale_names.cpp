/*
 * Checks the helpers that name tales and pages: spoken and listed page names, flowchart box names,
 * media extensions chosen from a file name and a kind, the clock stamp, and the names for copies,
 * imports and exports. A fixed clock is installed before each test and removed after it; the test
 * keeps a pointer to it so it can move the time and set it back, and every stamped name below
 * depends on that time.
 */
#include "features/tale/tale.h"
#include "shared/platform/clock.h"

#include <QTest>

class TestTaleNames : public QObject {
  Q_OBJECT
  std::shared_ptr<FixedClock> _clock;

private slots:
  void init() {
    _clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)));
    Clock::install(_clock);
  }
  void cleanup() { Clock::install(nullptr); }

  void pageNames() {
    TaleScene s;
    s.id = QStringLiteral("s1");
    s.kind = QStringLiteral("text");
    s.text = QStringLiteral("Hello");
    s.label = QStringLiteral("  Cave ");
    // The label is trimmed and preferred over the text, joined by an em dash; a blank label falls
    // back to the text, and blank text to the number alone.
    QCOMPARE(pageCallName(s, 3), QStringLiteral("Page 3 \u2014 Cave"));
    s.label = QStringLiteral("   ");
    QCOMPARE(pageCallName(s, 3), QStringLiteral("Page 3 \u2014 Hello"));
    s.label.reset();
    s.text = QStringLiteral("   ");
    QCOMPARE(pageCallName(s, 3), QStringLiteral("Page 3"));
    s.text = QString(300, QLatin1Char('w'));
    // "Page 12 — " is 10 characters, so a length of 310 shows the 300-letter text in full.
    QCOMPARE(pageCallName(s, 12).size(), 10 + 300); // never shortened

    QCOMPARE(pageListName(2, 14), QStringLiteral("Page 2 of 14"));

    // An empty label leaves only the number, an ending page adds a middle-dot "Ends", and labels
    // are trimmed.
    QCOMPARE(flowchartBoxName(2, QStringLiteral(""), true), QStringLiteral("Page 2 \u00B7 Ends"));
    QCOMPARE(flowchartBoxName(2, QStringLiteral(" Owl "), true),
             QStringLiteral("Page 2 \u2014 Owl \u00B7 Ends"));
    QCOMPARE(flowchartBoxName(5, QStringLiteral(" Owl "), false), QStringLiteral("Page 5 \u2014 Owl"));
  }

  void extensions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ext");
    // Known extensions come back in lower case with .jpeg as .jpg; other extensions, or none, fall
    // back to .mp4 for video, .m4a for audio and .jpg otherwise; any kind but video or audio
    // counts as image, and a dot in a folder name does not count.
    QTest::newRow("mov video") << "clip.MOV"
                               << "video"
                               << ".mov";
    QTest::newRow("webm video") << "a/b.c/clip.webm"
                                << "video"
                                << ".webm";
    QTest::newRow("avi video") << "clip.avi"
                               << "video"
                               << ".mp4";
    QTest::newRow("video no dot") << "clip"
                                  << "video"
                                  << ".mp4";
    QTest::newRow("audio no dot") << "song"
                                  << "audio"
                                  << ".m4a";
    QTest::newRow("mp3 audio") << "Song.MP3"
                               << "audio"
                               << ".mp3";
    QTest::newRow("wav audio") << "x.wav"
                               << "audio"
                               << ".wav";
    QTest::newRow("ogg audio") << "x.ogg"
                               << "audio"
                               << ".m4a";
    QTest::newRow("other kind is image") << "photo.PNG"
                                         << "picture"
                                         << ".png";
    QTest::newRow("jpeg") << "photo.JPEG"
                          << "image"
                          << ".jpg";
    QTest::newRow("webp") << "photo.webp"
                          << "image"
                          << ".webp";
    QTest::newRow("heic") << "photo.heic"
                          << "image"
                          << ".jpg";
    QTest::newRow("image no dot") << "photo"
                                  << "image"
                                  << ".jpg";
    QTest::newRow("trailing dot") << "photo."
                                  << "image"
                                  << ".jpg";
  }
  void extensions() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, ext);
    QCOMPARE(mediaExtension(name, kind), ext);
    // For image rows, the image-only helper must give the same extension.
    if (kind == QLatin1String("image"))
      QCOMPARE(imageExtension(name), ext);
  }

  void stampAndTitles() {
    // The stamp is year, month, day, hour, minute and second, zero-padded and joined by hyphens;
    // after moving the clock the test sets it back, so the names below use the first stamp.
    QCOMPARE(taleClockStamp(), QStringLiteral("2024-03-07-09-05-01"));
    _clock->set(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    QCOMPARE(taleClockStamp(), QStringLiteral("2024-12-31-23-59-58"));
    _clock->set(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)));

    // Copy and import names keep the title as given, spaces and slashes included, and add their
    // suffix, the stamp and .nvq.
    QCOMPARE(copyTaleName(QStringLiteral(" Owl ")), QStringLiteral(" Owl -Copy-2024-03-07-09-05-01.nvq"));
    QCOMPARE(importTaleName(QStringLiteral("A/B")), QStringLiteral("A/B-Import-2024-03-07-09-05-01.nvq"));
  }

  void exportNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    const QString stamp = QStringLiteral("2024-03-07-09-05-01");
    // Each of the nine reserved characters becomes a hyphen, so "A/B: c?" becomes "A-B- c-" before
    // "-Export-"; the title is trimmed first and a trailing ".nvq" in any case is removed, while
    // "nvq" without a dot is kept.
    QTest::newRow("reserved characters") << "A/B: c?"
                                         << "A-B- c--Export-" + stamp + ".nvq";
    QTest::newRow("all reserved") << "\\/:*?\"<>|"
                                  << "----------Export-" + stamp + ".nvq";
    QTest::newRow("extension any case") << "Tale.NVQ"
                                        << "Tale-Export-" + stamp + ".nvq";
    QTest::newRow("trimmed first") << "  Tale.nvq  "
                                   << "Tale-Export-" + stamp + ".nvq";
    QTest::newRow("short title kept") << "nvq"
                                      << "nvq-Export-" + stamp + ".nvq";
    QTest::newRow("only extension") << ".nvq"
                                    << "-Export-" + stamp + ".nvq";
    QTest::newRow("a copy") << "Owl-Copy-2024-03-07-09-05-01.nvq"
                            << "Owl-Copy-2024-03-07-09-05-01-Export-" + stamp + ".nvq";
  }
  void exportNames() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(exportTaleName(title), name);
  }
};

QTEST_GUILESS_MAIN(TestTaleNames)
#include "test_tale_names.moc"
