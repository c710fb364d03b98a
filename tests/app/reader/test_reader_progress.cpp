/*
 * Checks the per-tale reading progress store. Progress is JSON text under the key
 * "nvq_reader_progress_" plus the tale id. It holds a list of pages, each with an id and the keys
 * of the buttons taken on it. A button key is its words, a U+0001 separator, and its target page.
 * Parsing, writing, seeding, visiting and taking are tested directly. Reconciling and loading
 * check the stored pages against a Tale's scenes and write back a pruned list when pages are gone.
 * The last test covers the helpers that label a visit and number its page.
 */
#include "features/reader/reader_progress.h"
#include "features/reader/reader_visits.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"
#include "support/test_access.h"

#include <QTest>

namespace {
// The separator between a button's words and its target. key("Go", "s2") builds "Go", then this
// character, then "s2", the form ReaderProgress stores in "taken".
const QString kSep(QChar(0x0001));
QString key(const char *words, const char *target) {
  return QString::fromUtf8(words) + kSep + QString::fromUtf8(target);
}
const QString kTale = QStringLiteral("tale-1");
// The storage key for kTale. The test at 136 confirms the prefix with "abc".
const QString kKey = QStringLiteral("nvq_reader_progress_tale-1");

// A plain text scene. Every page in these tests is a text page, so only ids and choices vary.
TaleScene page(const QString &id, QList<TaleChoice> choices = {}) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("text");
  scene.choices = std::move(choices);
  return scene;
}

// s1 -> (Left: s2, Right: s3); s2 back-to s1 with empty words; s3 ends.
Tale forkTale() {
  Tale tale;
  tale.id = kTale;
  tale.start = QStringLiteral("s1");
  tale.scenes = {page("s1", {{"Left", "s2"}, {"Right", "s3"}}), page("s2"), page("s3")};
  // An empty back-to text on s2 gives its back-to button empty words, so its key begins with the
  // separator (checked at 166).
  tale.scenes[1].backToText = QString();
  tale.scenes[1].backToNext = QStringLiteral("s1");
  return tale;
}
} // namespace

// Registers the list type so it can be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(QList<ReaderVisit>)

class TestReaderProgress : public QObject {
  Q_OBJECT
  std::shared_ptr<MemoryPreferences> _prefs;

  // The raw stored JSON text, or an empty string when the key is absent.
  QString stored() const { return _prefs->getString(kKey).value_or(QString()); }

private slots:
  void init() {
    _prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(_prefs);
  }
  void cleanup() { Preferences::install(nullptr); }

  // Bad input never fails; it yields an empty list. Inside a valid "pages" list, an entry survives
  // only with a non-empty string id. "taken" keeps only non-empty strings, once each and in
  // first-seen order. A repeated page id merges its taken keys into the first entry.
  void parsesForgivingly_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<ReaderVisit>>("visits");
    const QList<ReaderVisit> none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("not json") << "{pages: oops" << none;
    QTest::newRow("top-level list") << R"([{"id":"s1"}])" << none;
    QTest::newRow("pages not a list") << R"({"pages":{"id":"s1"}})" << none;
    // Trace: {"id":""}, {"id":3}, "s9" and the id-less {"taken":[]} are dropped.
    // {"id":"s1","taken":"x"} is kept with no keys, because its "taken" is not a list.
    QTest::newRow("bad entries skipped")
        << R"({"pages":[{"id":""},{"id":3},"s9",{"id":"s1","taken":"x"},{"taken":[]},{"id":"s2"}]})"
        << QList<ReaderVisit>{{"s1", {}}, {"s2", {}}};
    // Trace: "" is empty, 5 and null are not strings, and the second "a" repeats, leaving a, b.
    QTest::newRow("taken entries filtered") << R"({"pages":[{"id":"s1","taken":["a","",5,null,"b","a"]}]})"
                                            << QList<ReaderVisit>{{"s1", {"a", "b"}}};
    // The second s1 adds only "b", since "a" is already recorded, and the page keeps its first
    // position before s2.
    QTest::newRow("duplicate page read once")
        << R"({"pages":[{"id":"s1","taken":["a"]},{"id":"s2"},{"id":"s1","taken":["b","a"]}]})"
        << QList<ReaderVisit>{{"s1", {"a", "b"}}, {"s2", {}}};
  }
  void parsesForgivingly() {
    QFETCH(QString, stored);
    QFETCH(QList<ReaderVisit>, visits);
    QCOMPARE(parseReaderProgress(stored), visits);
    // The empty row writes nothing, so load sees no key at all and must still return the empty
    // list that parsing "" gives.
    if (!stored.isEmpty())
      _prefs->setString(kKey, stored);
    QCOMPARE(awaitTask(ReaderProgress::load(kTale)), visits);
  }

  void writesCompactJsonInKeyOrder() {
    awaitTask(ReaderProgress::write(kTale, {{"s1", {key("Go", "s2")}}, {"s2", {}}}));
    QCOMPARE(stored(),
             QStringLiteral(R"({"pages":[{"id":"s1","taken":["Go\u0001s2"]},{"id":"s2","taken":[]}]})"));
    QCOMPARE(TestAccess::progressKey(QStringLiteral("abc")), QStringLiteral("nvq_reader_progress_abc"));
  }

  // An empty start id writes nothing. A real id is recorded only while the tale has no progress,
  // so the later seed with s2 changes nothing.
  void seedOnlyWhenNothingRecorded() {
    awaitTask(ReaderProgress::seed(kTale, QString()));
    QVERIFY(!_prefs->contains(kKey));
    awaitTask(ReaderProgress::seed(kTale, QStringLiteral("s1")));
    QCOMPARE(awaitTask(ReaderProgress::load(kTale)), (QList<ReaderVisit>{{"s1", {}}}));
    awaitTask(ReaderProgress::seed(kTale, QStringLiteral("s2")));
    QCOMPARE(awaitTask(ReaderProgress::load(kTale)), (QList<ReaderVisit>{{"s1", {}}}));
  }

  // Visits keep first-visit order. The empty id and the repeat of s2 add nothing.
  void visitAppendsEachPageOnce() {
    awaitTask(ReaderProgress::visit(kTale, QStringLiteral("s2")));
    awaitTask(ReaderProgress::visit(kTale, QString()));
    awaitTask(ReaderProgress::visit(kTale, QStringLiteral("s1")));
    awaitTask(ReaderProgress::visit(kTale, QStringLiteral("s2")));
    QCOMPARE(awaitTask(ReaderProgress::load(kTale)), (QList<ReaderVisit>{{"s2", {}}, {"s1", {}}}));
  }

  void takeRecordsPageButtonAndTarget() {
    awaitTask(ReaderProgress::visit(kTale, QStringLiteral("s3")));
    // s1 was never visited, yet taking a button on it records s1 after s3, then appends the target
    // when it is new.
    awaitTask(ReaderProgress::take(kTale, QStringLiteral("s1"), TaleChoice{"Go", "s3"}));
    awaitTask(ReaderProgress::take(kTale, QStringLiteral("s1"), TaleChoice{"Go", "s2"}));
    awaitTask(ReaderProgress::take(kTale, QStringLiteral("s1"), TaleChoice{"Go", "s2"}));
    // Same words to two pages are two keys; the reached target s3 is not added again.
    QCOMPARE(awaitTask(ReaderProgress::load(kTale)),
             (QList<ReaderVisit>{{"s3", {}}, {"s1", {key("Go", "s3"), key("Go", "s2")}}, {"s2", {}}}));
  }

  void backToWithEmptyWordsKeyStartsWithSeparator() {
    const Tale tale = forkTale();
    // s2 has no choices of its own, so the only offered choice is its back-to button to s1.
    const QList<TaleChoice> offered = tale.scenes[1].offeredChoices();
    QCOMPARE(offered.size(), 1);
    QCOMPARE(readerButtonKey(offered.first()), kSep + QStringLiteral("s1"));
  }

  void callsStartedWithoutWaitingKeepEveryChange() {
    // A visit started without waiting, then a take: neither may lose the other's change.
    auto first = ReaderProgress::visit(kTale, QStringLiteral("s1"));
    auto second = ReaderProgress::take(kTale, QStringLiteral("s1"), TaleChoice{"Left", "s2"});
    auto third = ReaderProgress::visit(kTale, QStringLiteral("s3"));
    // The tasks are awaited in reverse start order. The stored list must still hold all three
    // changes, with pages in the order the calls began.
    awaitTask(std::move(third));
    awaitTask(std::move(second));
    awaitTask(std::move(first));
    QCOMPARE(awaitTask(ReaderProgress::load(kTale)),
             (QList<ReaderVisit>{{"s1", {key("Left", "s2")}}, {"s2", {}}, {"s3", {}}}));
  }

  // Reconcile keeps loaded visits whose ids name scenes of the tale, in loaded order. If none
  // remain, it keeps only the start page, or the first scene (s1) when the start names no scene.
  // rewrite is true whenever kept differs from loaded.
  void reconcile_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QList<ReaderVisit>>("loaded");
    QTest::addColumn<QList<ReaderVisit>>("kept");
    QTest::addColumn<bool>("rewrite");
    const QList<ReaderVisit> s1only{{"s1", {}}};
    QTest::newRow("unread") << "s1" << QList<ReaderVisit>{} << s1only << true;
    QTest::newRow("all present") << "s1" << QList<ReaderVisit>{{"s3", {}}, {"s1", {"k"}}}
                                 << QList<ReaderVisit>{{"s3", {}}, {"s1", {"k"}}} << false;
    QTest::newRow("deleted page dropped") << "s1" << QList<ReaderVisit>{{"s1", {}}, {"gone", {}}, {"s2", {}}}
                                          << QList<ReaderVisit>{{"s1", {}}, {"s2", {}}} << true;
    // Both loaded pages are gone, so only the start page s2 is kept.
    QTest::newRow("only gone pages") << "s2" << QList<ReaderVisit>{{"x", {}}, {"y", {}}}
                                     << QList<ReaderVisit>{{"s2", {}}} << true;
    QTest::newRow("start names no page") << "nope" << QList<ReaderVisit>{{"x", {}}} << s1only << true;
  }
  void reconcile() {
    QFETCH(QString, start);
    QFETCH(QList<ReaderVisit>, loaded);
    QFETCH(QList<ReaderVisit>, kept);
    QFETCH(bool, rewrite);
    Tale tale = forkTale();
    tale.start = start;
    const VisitReconcile result = reconcileVisits(tale, loaded);
    QCOMPARE(result.kept, kept);
    QCOMPARE(result.rewrite, rewrite);
  }

  void reconcileWithoutPagesKeepsNothing() {
    Tale tale;
    tale.id = kTale;
    tale.start = QStringLiteral("s1");
    // A tale with no scenes keeps nothing, even its start page, and still asks for a rewrite.
    QCOMPARE(reconcileVisits(tale, {{"s1", {}}}), (VisitReconcile{{}, true}));
  }

  void overviewOfUnreadTaleThenTakes() {
    const Tale tale = forkTale();
    // With nothing stored, loading the tale's visits gives its start page, and every choice there
    // is still untaken.
    QList<ReaderVisit> visits = awaitTask(loadTaleVisits(tale));
    QCOMPARE(visits, (QList<ReaderVisit>{{"s1", {}}}));
    QCOMPARE(untakenButtons(tale.scenes[0], visits[0]), tale.scenes[0].choices);

    // Taking Right (to s3) records s3 as a second visit and leaves only Left untaken on s1.
    awaitTask(ReaderProgress::take(kTale, QStringLiteral("s1"), tale.scenes[0].choices[1]));
    visits = awaitTask(loadTaleVisits(tale));
    QCOMPARE(visits.size(), 2);
    QCOMPARE(visits[1].id, QStringLiteral("s3"));
    QCOMPARE(untakenButtons(tale.scenes[0], visits[0]), QList<TaleChoice>{tale.scenes[0].choices[0]});
  }

  void overviewForgetsDeletedPagesInStore() {
    // s9 is not a page of forkTale, so loading drops it and writes the pruned list back.
    _prefs->setString(kKey, QStringLiteral(R"({"pages":[{"id":"s1","taken":[]},{"id":"s9","taken":[]}]})"));
    QCOMPARE(awaitTask(loadTaleVisits(forkTale())), (QList<ReaderVisit>{{"s1", {}}}));
    QCOMPARE(stored(), QStringLiteral(R"({"pages":[{"id":"s1","taken":[]}]})"));
  }

  void overviewOfUnparsableProgressStartsOver() {
    // Text that does not parse counts as no progress: the start page is seeded and written in
    // place of it.
    _prefs->setString(kKey, QStringLiteral("not json at all"));
    QCOMPARE(awaitTask(loadTaleVisits(forkTale())), (QList<ReaderVisit>{{"s1", {}}}));
    QCOMPARE(stored(), QStringLiteral(R"({"pages":[{"id":"s1","taken":[]}]})"));
  }

  // The kind word prefers video over picture over words: "Video" wins even though an image is also
  // set. readerPageNumber gives a 1-based position in tale.scenes, or 0 for an unknown id.
  void kindWordAndPageNumber() {
    TaleScene scene = page("s2");
    QCOMPARE(visitKindWord(scene), QStringLiteral("Words"));
    scene.image = QStringLiteral("assets/s2.png");
    QCOMPARE(visitKindWord(scene), QStringLiteral("Image"));
    scene.video = QStringLiteral("assets/s2.mp4");
    QCOMPARE(visitKindWord(scene), QStringLiteral("Video"));
    QCOMPARE(readerPageNumber(forkTale(), QStringLiteral("s3")), 3);
    QCOMPARE(readerPageNumber(forkTale(), QStringLiteral("zz")), 0);
  }
};

QTEST_GUILESS_MAIN(TestReaderProgress)
#include "test_reader_progress.moc"
