// The preview's box, its restart key and where its own steps lead.
#include "app/creator/creator_tales.h"
#include "features/creator/page_preview.h"

#include <QTest>

namespace {

TaleScene page(const QString &id, const QString &text = QStringLiteral("words")) {
  return creatorPage(id, QStringLiteral("text"), text);
}

Tale taleOf(QList<TaleScene> scenes) {
  return creatorTale(std::move(scenes), QString(), QString());
}

} // namespace

class TestPagePreview : public QObject {
  Q_OBJECT
private slots:
  void size_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<QSize>("box");
    // Landscape: full width fits under the allowed height.
    QTest::newRow("wide fits") << QSize(1280, 720) << 0 << 640 << 0 << QSize(640, 360);
    // Portrait at full width would be taller than the screen allows: height-bound.
    QTest::newRow("tall bound") << QSize(720, 1280) << 0 << 688 << 0 << QSize(675, 1200);
    QTest::newRow("top padding") << QSize(720, 1280) << 20 << 688 << 0 << QSize(664, 1180);
    // No allowed height at all: the full width is kept rather than a box of nothing.
    QTest::newRow("no room") << QSize(400, 60) << 0 << 300 << 0 << QSize(300, 45);
    // A hidden or collapsed editor lays nothing out (and divides by nothing).
    QTest::newRow("no height") << QSize(800, 0) << 0 << 300 << 0 << QSize();
    QTest::newRow("no width") << QSize(800, 600) << 0 << 0 << 0 << QSize();
    // A ceiling lower than the screen's own limit bounds the box at the same proportion.
    QTest::newRow("wide window, ceiling") << QSize(1280, 720) << 0 << 1242 << 324 << QSize(576, 324);
    QTest::newRow("tall window, ceiling") << QSize(720, 1280) << 0 << 682 << 576 << QSize(324, 576);
    // A narrow form under the ceiling keeps its full width; a ceiling above the screen's
    // limit changes nothing.
    QTest::newRow("under the ceiling") << QSize(1280, 720) << 0 << 400 << 324 << QSize(400, 225);
    QTest::newRow("high ceiling") << QSize(720, 1280) << 0 << 688 << 5000 << QSize(675, 1200);
  }
  void size() {
    QFETCH(QSize, screen);
    QFETCH(int, top);
    QFETCH(int, available);
    QFETCH(int, ceiling);
    QFETCH(QSize, box);
    QCOMPARE(previewSize(screen, top, available, ceiling), box);
  }

  // The key restarts the stage on new media and new buttons, never on words.
  void key() {
    TaleScene base = page(QStringLiteral("s1"));
    base.video = QStringLiteral("assets/s1.mp4");
    base.next = QStringLiteral("s2");
    QHash<QString, QByteArray> media{{QStringLiteral("assets/s1.mp4"), QByteArray(10, 'v')}};
    const QString key = previewKey(base, media);
    QCOMPARE(key, QStringLiteral("s1::assets/s1.mp4:10:false:s2:0"));

    TaleScene words = base;
    words.text = QStringLiteral("other words");
    words.label = QStringLiteral("a label");
    words.lineAtTop = true;
    QCOMPARE(previewKey(words, media), key);

    QHash<QString, QByteArray> longer{{QStringLiteral("assets/s1.mp4"), QByteArray(11, 'v')}};
    QVERIFY(previewKey(base, longer) != key);
    QVERIFY(previewKey(base, {}) != key); // the video is not read yet

    TaleScene choices = base;
    choices.next.reset();
    choices.choices = {{QStringLiteral("a"), QStringLiteral("s2")},
                       {QStringLiteral("b"), QStringLiteral("s3")}};
    const QString twoChoices = previewKey(choices, media);
    QVERIFY(twoChoices != key);
    choices.choices.append({QStringLiteral("c"), QStringLiteral("s2")});
    QVERIFY(previewKey(choices, media) != twoChoices);

    TaleScene backTo = choices;
    backTo.backToText = QStringLiteral("Back");
    backTo.backToNext = QStringLiteral("s2");
    QCOMPARE(previewKey(backTo, media), QStringLiteral("s1::assets/s1.mp4:10:true::1"));
  }

  // Arrows: none on a page that cannot be left, no next on the last page or while the
  // page offers choices, no back on the first page.
  void steps() {
    const Tale tale =
        taleOf({page(QStringLiteral("a")), page(QStringLiteral("b")), page(QStringLiteral("c"))});
    PageForm first(tale, tale.scenes[0]);
    QCOMPARE(previewForwardId(first), std::optional<QString>(QStringLiteral("b")));
    QCOMPARE(previewBackId(first), std::nullopt);

    PageForm middle(tale, tale.scenes[1]);
    QCOMPARE(previewForwardId(middle), std::optional<QString>(QStringLiteral("c")));
    QCOMPARE(previewBackId(middle), std::optional<QString>(QStringLiteral("a")));
    middle.setChoicesOn(true);
    QCOMPARE(previewForwardId(middle), std::nullopt);
    QCOMPARE(previewBackId(middle), std::optional<QString>(QStringLiteral("a")));

    PageForm last(tale, tale.scenes[2]);
    QCOMPARE(previewForwardId(last), std::nullopt);

    PageForm empty(tale, tale.scenes[1]);
    empty.setLine(QStringLiteral("  "));
    QCOMPARE(previewForwardId(empty), std::nullopt);
    QCOMPARE(previewBackId(empty), std::nullopt);
    QVERIFY(!previewMayOpen(empty, QStringLiteral("a")));
  }

  void mayOpen() {
    const Tale tale = taleOf({page(QStringLiteral("a")), page(QStringLiteral("b"))});
    PageForm form(tale, tale.scenes[0]);
    QVERIFY(previewMayOpen(form, QStringLiteral("b")));
    QVERIFY(!previewMayOpen(form, QStringLiteral("gone")));
    form.setSaving(true);
    QVERIFY(!previewMayOpen(form, QStringLiteral("b")));
  }
};

QTEST_MAIN(TestPagePreview)
#include "test_page_editor_screen_preview.moc"
